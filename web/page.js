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
    const rosterFailure = core.cwrap('permina_roster_failure', 'string', ['string', 'string']);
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
      // The result workbook's colours for the present year and the entrance years.
      document.documentElement.style.setProperty('--present-bg', h.presentColour);
      document.documentElement.style.setProperty('--entrance-bg', h.entranceColour);
      // Which byte scans the core runs, for the page's test: the vector ones.
      document.documentElement.dataset.scan = h.scan;
    }

    // --- One child ---

    let answerCount = 0;
    function showAnswer(text) {
      const date = localDate();
      showHeader(date);
      const a = JSON.parse(answer(text, date[0], date[1], date[2]));
      if (a.blank) return false;
      const id = 'answer-' + (++answerCount);
      const article = element('article', 'answer');
      article.id = id;
      article.setAttribute('aria-labelledby', id + '-title');
      const head = element('div', 'answer-head');
      const title = element('h3');
      title.id = id + '-title';
      if (a.error) {
        title.append(element('span', 'entered', a.entered));
        article.append(head);
        article.append(element('p', 'error', a.error));
      } else {
        // A date never breaks inside; the heading may break between them.
        title.append(element('span', 'entered date', a.label + a.date));
        if (a.wareki) title.append(element('span', 'wareki date', '（' + a.wareki + '）'));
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
      return true;
    }

    // A table of rows from the core: {cells: [[parts]...], present, entrance}.
    // A cell's parts are its text cut where a narrow view may wrap it (a
    // range between its two ends, each end kept whole).
    // `quietFirst`: the first column (【本年】【1年後】…) needs no heading on
    // the screen, but keeps one for a screen reader.
    function drawTable(className, caption, headings, rows, entranceTitle, legendId, legendText, quietFirst) {
      const wrap = element('div', 'table-wrap');
      const table = element('table', className);
      table.append(element('caption', 'visually-hidden', caption));
      const head = element('tr');
      headings.forEach((name, n) => {
        const th = element('th');
        th.scope = 'col';
        th.append(n === 0 && quietFirst ? element('span', 'visually-hidden', name) : name);
        head.append(th);
      });
      const thead = element('thead');
      thead.append(head);
      table.append(thead);
      const body = element('tbody');
      for (const row of rows) {
        const tr = element('tr');
        if (row.present) {
          tr.classList.add('present');
          tr.setAttribute('aria-current', 'date');
        }
        if (row.entrance) {
          tr.classList.add('entrance');
          tr.title = entranceTitle;
        }
        for (const parts of row.cells) {
          const td = element('td');
          parts.forEach((part, n) => {
            if (n > 0) td.append(element('wbr'));
            td.append(parts.length > 1 ? element('span', 'range-end', part) : part);
          });
          tr.append(td);
        }
        body.append(tr);
      }
      table.append(body);
      wrap.append(table);
      const legend = element('p', 'legend');
      legend.append(element('span', 'mark', '◆'), legendText);
      legend.id = legendId;
      table.setAttribute('aria-describedby', legend.id);
      wrap.append(legend);
      return wrap;
    }

    function gradeTable(a, id) {
      const rows = a.rows.map((r) => ({
        cells: [[r.offset], [r.yearText], [r.grade], [r.age]], present: r.present, entrance: r.entrance}));
      return drawTable('grades', a.date + ' 生まれの年度ごとのクラス・学年', a.headings, rows, '入園・入学の年',
                       id + '-legend', ' 先頭に ◆ があり、太字で左に太い線のある行は入園・入学の年です。', true);
    }

    $('child-form').addEventListener('submit', (event) => {
      event.preventDefault();
      const input = $('birth');
      if (showAnswer(input.value)) input.select();
    });

    // --- The quick-reference table ---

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
      if (!t.asked) $('table-year').value = String(t.year);
      box.append(element('h3', 'table-title', t.title), element('p', 'note', t.note),
                 element('p', 'help scroll-hint', '表は横に動かすと、右の列が見えます。'));
      const wrap = drawTable('age-rows', t.title, t.headings, t.rows, '入園・入学の学年', 'age-table-legend',
                             ' 先頭に ◆ があり、太字で左に太い線があり、「' + t.headings[t.headings.length - 1] + '」の列に ' + t.mark +
                             ' のある行は入園・入学の学年です。');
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
            const div = showRosterMessage('error', [r.error]);
            for (const line of r.sheets || []) div.append(element('p', 'sheet', line));
            return;
          }
          const blob = new Blob([folded, ...parts], {type: r.type});
          resultUrl = URL.createObjectURL(blob);
          const div = showRosterMessage('', [r.summary]);
          for (const line of r.sheets || []) div.append(element('p', 'sheet', line));
          for (const note of r.notes) div.append(element('p', 'note', note));
          const link = element('a', 'file-label download', r.name + ' を保存');
          link.href = resultUrl;
          link.download = r.name;
          link.id = 'download';
          div.append(link);
          link.focus();
        } else if (m.type === 'failed') {
          failed(m.reason);
        }
      };
      const failed = (reason) => {
        finish();
        showRosterMessage('error', [JSON.parse(rosterFailure(file.name, reason)).error]);
      };
      worker.onerror = (event) => {
        event.preventDefault();
        failed(String(event.message));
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

// --- The 学歴 of a résumé ---
// Its own instance of the core, so that this section stands by itself. Every
// text it shows comes from the core; the script lays the cells out and
// copies the résumé lines as the core wrote them.
(function () {
  const $ = (id) => document.getElementById(id);
  if (typeof PerminaCore !== 'function') return;
  PerminaCore().then((core) => {
    const entry = core.cwrap('permina_gakureki', 'string', Array(18).fill('number'));
    let lines = {wareki: [], seireki: []};

    function cell(tag, text) {
      const node = document.createElement(tag);
      node.textContent = text;
      return node;
    }

    function choices() {
      const pair = (id) => $(id).value.split(',').map(Number);
      const [higher, higherYears] = pair('gakureki-higher');
      const [master, doctorYears] = pair('gakureki-graduate');
      const lost = [];
      for (let i = 0; i < 4; i++) {
        for (const kind of ['ronin', 'ryunen']) {
          const value = $('gakureki-' + kind + '-' + i).value.trim();
          // A field left empty is no year; anything else goes to the core as
          // typed, which refuses what is not 0 to 20.
          lost.push(value === '' ? 0 : (Number.isInteger(Number(value)) ? Number(value) : -1));
        }
      }
      return [Number($('gakureki-hoiku').value), Number($('gakureki-kosen').value), higher, higherYears, master,
              doctorYears, ...lost];
    }

    function show() {
      const text = $('gakureki-birth').value;
      const now = new Date();
      const size = core.lengthBytesUTF8(text) + 1;
      const at = core._malloc(size);
      core.stringToUTF8(text, at, size);
      let g;
      try {
        g = JSON.parse(entry(at, ...choices(), now.getFullYear(), now.getMonth() + 1, now.getDate()));
      } finally {
        core._free(at);
      }
      const box = $('gakureki-result');
      box.textContent = '';
      if (g.error) {
        const p = cell('p', g.error);
        p.className = 'error';
        box.append(p);
        return;
      }
      const title = cell('h3', g.title);
      title.className = 'table-title';
      box.append(title);
      for (const note of [g.note, g.lost]) {
        if (!note) continue;
        const p = cell('p', note);
        p.className = 'note';
        box.append(p);
      }
      const wrap = document.createElement('div');
      wrap.className = 'table-wrap';
      const table = document.createElement('table');
      table.className = 'gakureki-rows';
      const caption = cell('caption', g.title);
      caption.className = 'visually-hidden';
      table.append(caption);
      const head = document.createElement('tr');
      for (const name of g.headings) {
        const th = cell('th', name);
        th.scope = 'col';
        head.append(th);
      }
      const thead = document.createElement('thead');
      thead.append(head);
      const body = document.createElement('tbody');
      for (const cells of g.rows) {
        const tr = document.createElement('tr');
        for (const c of cells) tr.append(cell('td', c));
        if (cells[cells.length - 1] !== '') tr.classList.add('planned');
        body.append(tr);
      }
      table.append(thead, body);
      wrap.append(table);
      box.append(wrap);

      lines = {wareki: g.wareki, seireki: g.seireki};
      const rireki = document.createElement('div');
      rireki.className = 'rireki';
      const heading = cell('h4', '履歴書の学歴欄');
      const form = document.createElement('div');
      form.className = 'field-row';
      form.setAttribute('role', 'radiogroup');
      form.setAttribute('aria-label', '年の書き方');
      for (const [value, label] of [['wareki', '和暦'], ['seireki', '西暦']]) {
        const l = document.createElement('label');
        const radio = document.createElement('input');
        radio.type = 'radio';
        radio.name = 'gakureki-calendar';
        radio.value = value;
        radio.id = 'gakureki-calendar-' + value;
        radio.checked = value === 'wareki';
        radio.addEventListener('change', showLines);
        l.append(radio, ' ' + label);
        form.append(l);
      }
      const pre = document.createElement('pre');
      pre.id = 'gakureki-lines';
      pre.tabIndex = 0;
      pre.setAttribute('aria-label', '履歴書の学歴欄の行');
      const copy = cell('button', 'コピー');
      copy.type = 'button';
      copy.id = 'gakureki-copy';
      const status = document.createElement('span');
      status.id = 'gakureki-copied';
      status.setAttribute('role', 'status');
      copy.addEventListener('click', () => copyLines(pre, status));
      const help = cell('p', '○○ に学校名・学部名を書き入れてください。');
      help.className = 'help';
      rireki.append(heading, form, pre, help, copy, status);
      box.append(rireki);
      showLines();
    }

    function calendar() {
      const checked = document.querySelector('input[name=gakureki-calendar]:checked');
      return checked ? checked.value : 'wareki';
    }

    function showLines() {
      $('gakureki-lines').textContent = lines[calendar()].join('\n');
      $('gakureki-copied').textContent = '';
    }

    function copyLines(pre, status) {
      const text = lines[calendar()].join('\n') + '\n';
      const done = () => { status.textContent = 'コピーしました'; };
      // Without the clipboard API (an older browser, or one that refuses it
      // here), the lines are selected and copied the old way.
      const fallback = () => {
        const range = document.createRange();
        range.selectNodeContents(pre);
        const selection = window.getSelection();
        selection.removeAllRanges();
        selection.addRange(range);
        status.textContent = document.execCommand('copy') ? 'コピーしました' : '選択しました。Ctrl+C でコピーしてください';
      };
      if (navigator.clipboard && navigator.clipboard.writeText) {
        navigator.clipboard.writeText(text).then(done, fallback);
      } else {
        fallback();
      }
    }

    $('gakureki-form').addEventListener('submit', (event) => {
      event.preventDefault();
      if ($('gakureki-birth').value.trim() === '') return;
      show();
    });
    for (const id of ['gakureki-birth', 'gakureki-button']) $(id).disabled = false;
    document.documentElement.dataset.gakurekiReady = 'true';
  }, () => {});
})();
