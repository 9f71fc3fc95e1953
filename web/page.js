// The page's behaviour: one child's answer, the quick-reference table and a
// roster's conversion, all by the core (the inline PerminaCore module). The
// clock is the device's local date, read for each answer, table and roster,
// as the console program reads it once for a run.
'use strict';
(function () {
  const $ = (id) => document.getElementById(id);
  const SLICE_BYTES = 1 << 20;        // the roster goes to the worker a slice at a time
  const FOLD_BYTES = 32 << 20;        // result parts are folded into one Blob at this size
  const PROGRESS_AFTER_MS = 500;

  function localDate() {
    const now = new Date();
    return [now.getFullYear(), now.getMonth() + 1, now.getDate()];
  }

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  PerminaCore().then((core) => {
    const header = core.cwrap('permina_header', 'string', ['number', 'number', 'number']);
    const answerAt = core.cwrap('permina_answer', 'string', ['number', 'number', 'number', 'number']);
    const ageTableAt = core.cwrap('permina_age_table', 'string', ['number', 'number', 'number', 'number']);
    // The text goes on the heap: cwrap's 'string' puts it on the stack, which
    // a long pasted text would overrun.
    function onHeap(entry) {
      return (text, y, m, d) => {
        const size = core.lengthBytesUTF8(text) + 1;
        const at = core._malloc(size);
        core.stringToUTF8(text, at, size);
        try {
          return entry(at, y, m, d);
        } finally {
          core._free(at);
        }
      };
    }
    const answer = onHeap(answerAt);
    const ageTable = onHeap(ageTableAt);
    let shownDate = '';

    function showHeader(date) {
      const key = date.join('-');
      if (key === shownDate) return;
      shownDate = key;
      const h = JSON.parse(header(date[0], date[1], date[2]));
      $('title').textContent = h.title;
      $('cohort-rule').textContent = h.rule;
      $('run-date-label').textContent = h.runDateLabel;
      $('run-date').textContent = h.runDate;
      $('base-date-label').textContent = h.baseDateLabel;
      $('base-date').textContent = h.baseDate;
    }

    // --- One child ---

    let answerCount = 0;
    function showAnswer(text) {
      const date = localDate();
      showHeader(date);
      const a = JSON.parse(answer(text, date[0], date[1], date[2]));
      const id = 'answer-' + (++answerCount);
      const article = element('article', 'answer');
      article.id = id;
      article.setAttribute('aria-labelledby', id + '-title');
      const head = element('div', 'answer-head');
      const title = element('h3');
      title.id = id + '-title';
      if (a.error) {
        title.append(element('span', 'entered', '入力: ' + text));
        article.append(head);
        article.append(element('p', 'error', a.error));
      } else {
        title.append(element('span', 'entered', a.label + a.date));
        if (a.wareki) title.append(element('span', 'wareki', '（' + a.wareki + '）'));
        article.append(head);
        if (a.earlyBorn) article.append(element('p', 'early', a.earlyBorn));
        if (a.future) article.append(element('p', 'note future', a.future));
        if (a.rows.length > 0) {
          article.append(gradeTable(a, id));
        } else {
          article.append(element('p', 'note past', a.pastTable));
          if (a.age) article.append(element('p', 'age', a.age));
        }
      }
      const remove = element('button', 'secondary remove', '削除');
      remove.type = 'button';
      remove.setAttribute('aria-label', '削除: ' + title.textContent);
      remove.addEventListener('click', () => {
        article.remove();
        $('birth').focus();
      });
      head.append(title, remove);
      $('answers').prepend(article);
    }

    function gradeTable(a, id) {
      const wrap = element('div', 'table-wrap');
      const table = element('table', 'grades');
      table.append(element('caption', 'visually-hidden', a.date + ' 生まれの年度ごとのクラス・学年'));
      const head = element('tr');
      for (const name of ['', '年度', 'クラス・学年', '年齢']) {
        const th = element('th', '', name);
        th.scope = 'col';
        head.append(th);
      }
      // The column of 【本年】【1年後】… needs no heading on the screen, but a
      // heading all the same for a screen reader.
      head.firstChild.append(element('span', 'visually-hidden', '本年からの年数'));
      const thead = element('thead');
      thead.append(head);
      table.append(thead);
      const body = element('tbody');
      for (const [offset, year, grade, age, highlighted] of a.rows) {
        const tr = element('tr');
        if (offset === a.rows[0][0] && /本年/.test(offset)) {
          tr.classList.add('present');
          tr.setAttribute('aria-current', 'date');
        }
        if (highlighted) {
          tr.classList.add('entrance');
          tr.title = '入園・入学の年';
        }
        for (const cell of [offset, year, grade, age]) tr.append(element('td', '', cell));
        body.append(tr);
      }
      table.append(body);
      wrap.append(table);
      const legend = element('p', 'legend');
      legend.append(element('span', 'mark', '◆'), ' 先頭に ◆ があり、太字で左に太い線のある行は入園・入学の年です。');
      legend.id = id + '-legend';
      table.setAttribute('aria-describedby', legend.id);
      wrap.append(legend);
      return wrap;
    }

    $('child-form').addEventListener('submit', (event) => {
      event.preventDefault();
      const input = $('birth');
      if (input.value.trim() === '') return;
      showAnswer(input.value);
      input.select();
    });

    // --- The quick-reference table ---

    // A range's cell may wrap after its ～ and nowhere else: each end is kept
    // whole.
    function rangeCell(text) {
      const td = element('td');
      const at = text.indexOf('～') + 1;
      td.append(element('span', 'range-end', text.slice(0, at)), element('wbr'),
                element('span', 'range-end', text.slice(at)));
      return td;
    }

    function showAgeTable(text) {
      const date = localDate();
      showHeader(date);
      const t = JSON.parse(ageTable(text, date[0], date[1], date[2]));
      const box = $('age-table-result');
      box.textContent = '';
      if (t.error) {
        box.append(element('p', 'error', t.error));
        return;
      }
      if (text.trim() === '') $('table-year').value = String(t.year);
      box.append(element('h3', 'table-title', t.title), element('p', 'note', t.note),
                 element('p', 'help scroll-hint', '表は横に動かすと、右の列が見えます。'));
      const wrap = element('div', 'table-wrap');
      const table = element('table', 'age-rows');
      table.append(element('caption', 'visually-hidden', t.title));
      const head = element('tr');
      for (const name of t.headings) {
        const th = element('th', '', name);
        th.scope = 'col';
        head.append(th);
      }
      const thead = element('thead');
      thead.append(head);
      table.append(thead);
      const body = element('tbody');
      for (const cells of t.rows) {
        const tr = element('tr');
        for (const cell of cells) tr.append(cell.includes('～') ? rangeCell(cell) : element('td', '', cell));
        if (cells[cells.length - 1] !== '') {
          tr.classList.add('entrance');
          tr.title = '入園・入学の学年';
        }
        body.append(tr);
      }
      table.append(body);
      wrap.append(table);
      const legend = element('p', 'legend');
      legend.id = 'age-table-legend';
      const mark = t.rows.find((r) => r[r.length - 1] !== '')[t.headings.length - 1];
      legend.append(element('span', 'mark', '◆'), ' 先頭に ◆ があり、太字で左に太い線があり、「' +
                    t.headings[t.headings.length - 1] + '」の列に ' + mark + ' のある行は入園・入学の学年です。');
      table.setAttribute('aria-describedby', legend.id);
      wrap.append(legend);
      box.append(wrap);
    }

    $('table-form').addEventListener('submit', (event) => {
      event.preventDefault();
      showAgeTable($('table-year').value);
      // As in the date's field: the next typing replaces the year.
      $('table-year').select();
    });

    // --- A roster ---
    // The conversion runs in a worker over its own instance of the core, so
    // that the page stays responsive; cancelling ends the worker. This thread
    // reads the File, a slice each time the worker asks, and hands it over.

    const workerUrl = URL.createObjectURL(new Blob(
      [$('core').textContent, '\n', $('roster-worker').textContent], {type: 'text/javascript'}));
    let running = null;
    let resultUrl = null;

    function showRosterMessage(className, lines) {
      const box = $('roster-result');
      box.textContent = '';
      const div = element('div', 'summary');
      for (const line of lines) div.append(element('p', className, line));
      box.append(div);
      return div;
    }

    function finish() {
      clearTimeout(running.timer);
      running.worker.terminate();
      running = null;
      $('progress').hidden = true;
      $('roster-file').disabled = false;
    }

    function convertRoster(file) {
      if (running) return;
      const date = localDate();
      showHeader(date);
      if (resultUrl) URL.revokeObjectURL(resultUrl);
      resultUrl = null;
      performance.mark('permina-roster-start');
      const worker = new Worker(workerUrl);
      const parts = [];
      let partBytes = 0;
      let folded = new Blob([]);
      running = {worker, timer: setTimeout(() => { $('progress').hidden = false; }, PROGRESS_AFTER_MS)};
      $('roster-file').disabled = true;
      $('progress-bar').value = 0;
      $('progress-text').textContent = file.name + ' を読み込み中';
      showRosterMessage('note', [file.name + ' を変換しています…']);
      let offset = 0;
      worker.onmessage = (event) => {
        const m = event.data;
        if (m.type === 'read') {
          const at = offset;
          offset += SLICE_BYTES;
          file.slice(at, at + SLICE_BYTES).arrayBuffer().then((bytes) => {
            if (running && running.worker === worker) worker.postMessage({bytes}, [bytes]);
          }, () => {
            if (running && running.worker === worker) worker.postMessage({failed: true});
          });
        } else if (m.type === 'output') {
          parts.push(m.bytes);
          partBytes += m.bytes.length;
          if (partBytes >= FOLD_BYTES) {
            folded = new Blob([folded, ...parts]);
            parts.length = 0;
            partBytes = 0;
          }
        } else if (m.type === 'progress') {
          $('progress-bar').value = m.size > 0 ? m.read / m.size : 1;
          $('progress-text').textContent = file.name + ': ' + (m.read / 1048576).toFixed(1) + ' / ' +
            (m.size / 1048576).toFixed(1) + ' MB';
        } else if (m.type === 'done') {
          finish();
          performance.measure('permina-roster', 'permina-roster-start');
          const r = m.result;
          if (r.error) {
            showRosterMessage('error', [r.error]);
            return;
          }
          const blob = new Blob([folded, ...parts], {type: 'text/csv'});
          resultUrl = URL.createObjectURL(blob);
          const div = showRosterMessage('', [r.summary]);
          for (const note of r.notes) div.append(element('p', 'note', note));
          const link = element('a', 'file-label download', r.name + ' を保存');
          link.href = resultUrl;
          link.download = r.name;
          link.id = 'download';
          div.append(link);
          link.focus();
        }
      };
      worker.onerror = (event) => {
        event.preventDefault();
        finish();
        showRosterMessage('error', ['エラー: ' + file.name + ': 変換の途中で問題が発生しました（' + event.message + '）']);
      };
      worker.postMessage({name: file.name, size: file.size, column: $('column').value, date, sliceBytes: SLICE_BYTES});
    }

    $('cancel').addEventListener('click', () => {
      if (!running) return;
      finish();
      showRosterMessage('note', ['変換を中止しました。']);
      $('roster-file').focus();
    });
    // Space opens the file chooser in every engine, Enter not in all: a
    // button that shows as one opens on both.
    $('roster-file').addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      event.preventDefault();
      event.target.click();
    });
    $('roster-file').addEventListener('change', (event) => {
      const file = event.target.files[0];
      if (file) convertRoster(file);
      event.target.value = '';
    });
    const zone = $('drop-zone');
    zone.addEventListener('dragover', (event) => {
      event.preventDefault();
      zone.classList.add('over');
    });
    zone.addEventListener('dragleave', () => zone.classList.remove('over'));
    zone.addEventListener('drop', (event) => {
      event.preventDefault();
      zone.classList.remove('over');
      const file = event.dataTransfer.files[0];
      if (file) convertRoster(file);
    });
    // A file dropped beside the zone would make the browser open it instead.
    window.addEventListener('dragover', (event) => event.preventDefault());
    window.addEventListener('drop', (event) => event.preventDefault());

    showHeader(localDate());
    showAgeTable('');
    for (const id of ['birth', 'answer-button', 'roster-file', 'table-year', 'table-button']) $(id).disabled = false;
    $('birth').focus();
    document.documentElement.dataset.ready = 'true';
    // For a benchmark to read: from navigation to the first answer possible.
    performance.mark('permina-ready');
  }, () => {
    const message = element('p', 'error',
      'このブラウザーでは動きません（WebAssembly を使えません）。Chrome・Edge 97、Firefox 102、Safari 16.4 以降で開いてください。');
    $('answers').append(message);
  });
})();
