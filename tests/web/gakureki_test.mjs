// The page's 学歴 (履歴書用) section against `permina --gakureki`: for each
// birth date and set of choices, the table's cells against the CSV, the notes
// against the text form, the résumé lines (和暦 and 西暦) against `--rireki
// --wareki` and `--rireki --seireki`, errors against the usage error's
// reason, and the コピー button's text against the lines, all with the page's
// own (pinned) date as the native program's clock.
//
//   const failures = await gakurekiTest(page, nativeProgram);  // [] when all agree
//
// `page` is an engine's page of engines.mjs, the same steps in every engine.
import {execFileSync} from 'node:child_process';

async function until(page, test, what, timeout = 10000) {
  const end = Date.now() + timeout;
  while (!(await page.eval(test))) {
    if (Date.now() > end) throw new Error('gakureki: waited in vain for ' + what);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Birth date, the page's choices (control id: value), the same as options
// of the native program.
const cases = [
  ['2001.4.1', {}, []],
  ['2001.4.2', {}, []],
  ['H13.4.1', {'gakureki-hoiku': '2'}, ['--hoiku', '2']],
  ['令和元年5月1日', {'gakureki-kosen': '1', 'gakureki-hoiku': '0', 'gakureki-ryunen-0': '1'},
   ['--kosen', '--hoiku', '0', '--ryunen', '高専:1']],
  ['2001/4/2', {'gakureki-higher': '1,4', 'gakureki-graduate': '1,3', 'gakureki-ronin-1': '1', 'gakureki-ryunen-1': '1'},
   ['--daigaku', '--shushi', '--hakushi', '--ronin', '大学:1', '--ryunen', '大学:1']],
  ['2000.2.29', {'gakureki-higher': '1,6', 'gakureki-graduate': '0,4'}, ['--daigaku', '6', '--hakushi', '4']],
  ['2008.4.2', {'gakureki-higher': '2,3', 'gakureki-ronin-0': '1'}, ['--tandai', '3', '--ronin', '高校:1']],
  ['2015.9.9', {'gakureki-higher': '3,2'}, ['--senmon', '2']],
  // Errors: a date that is no date, one whose 学歴 leaves the years covered.
  ['2001/2/30', {}, []],
  ['9995.4.2', {}, []],
];

function parseCsv(text) {
  return text.replace(/^\uFEFF/, '').split('\r\n').filter((l) => l !== '').map((l) => l.split(','));
}

export async function gakurekiTest(page, native) {
  const failures = [];
  const check = (ok, what) => { if (!ok) failures.push('gakureki: ' + what); };
  await until(page, () => document.documentElement.dataset.gakurekiReady === 'true', 'the section to be ready');
  const clock = await page.eval(() => {
    const d = new Date();
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  });
  const run = (args) => {
    try {
      return {out: execFileSync('faketime', [clock + ' 10:00:00', native, '--gakureki', ...args],
                                {stdio: ['ignore', 'pipe', 'pipe']}).toString('utf8')};
    } catch (e) {
      if (!e.stderr) throw e;
      return {status: e.status, err: e.stderr.toString('utf8')};
    }
  };
  // Whatever the clipboard gets, the test sees.
  await page.eval(() => {
    window.copiedText = null;
    const writeText = async (text) => { window.copiedText = text; };
    // An engine without the clipboard API here gets one for the test.
    if (navigator.clipboard) navigator.clipboard.writeText = writeText;
    else Object.defineProperty(navigator, 'clipboard', {value: {writeText}, configurable: true});
  });
  const defaults = {'gakureki-hoiku': '3', 'gakureki-kosen': '0', 'gakureki-higher': '0,0', 'gakureki-graduate': '0,0'};
  for (let i = 0; i < 4; i++) defaults['gakureki-ronin-' + i] = defaults['gakureki-ryunen-' + i] = '0';

  for (const [birth, choices, options] of cases) {
    const what = [birth, ...options].join(' ');
    await page.eval((values) => {
      for (const [id, value] of Object.entries(values)) document.getElementById(id).value = value;
    }, {...defaults, ...choices});
    await page.$eval('#gakureki-birth', (e) => { e.value = ''; });
    await page.type('#gakureki-birth', birth);
    await page.press('Enter');
    const got = await page.$eval('#gakureki-result', (box) => ({
      error: box.querySelector('.error')?.textContent,
      title: box.querySelector('h3')?.textContent,
      notes: [...box.querySelectorAll('p.note')].map((p) => p.textContent),
      records: [[...box.querySelectorAll('thead th')].map((th) => th.textContent),
                ...[...box.querySelectorAll('tbody tr')].map((tr) => [...tr.cells].map((td) => td.textContent))],
      lines: box.querySelector('#gakureki-lines')?.textContent,
    }));
    const csv = run([birth, ...options, '--csv']);
    if (csv.err) {
      check(csv.status === 2, `${what}: status ${csv.status}`);
      // The page has no option to name: its error is the reason alone.
      const reason = csv.err.split('\n')[0].replace(/^エラー: (--gakureki の生年月日: |--gakureki: )/, 'エラー: ');
      check(got.error === reason, `${what}: error ${got.error} != ${reason}`);
      continue;
    }
    check(!got.error, `${what}: unexpected error ${got.error}`);
    const text = run([birth, ...options]).out.split('\n');
    check(got.title === text[0], `${what}: title ${got.title} != ${text[0]}`);
    const notes = text.filter((l) => l.startsWith('※'));
    check(JSON.stringify(got.notes) === JSON.stringify(notes), `${what}: notes ${got.notes} != ${notes}`);
    const records = parseCsv(csv.out);
    check(JSON.stringify(got.records) === JSON.stringify(records),
          `${what}: cells differ\n${JSON.stringify(got.records)}\n${JSON.stringify(records)}`);
    const wareki = run([birth, ...options, '--rireki', '--wareki']).out;
    const seireki = run([birth, ...options, '--rireki', '--seireki']).out;
    check(got.lines + '\n' === wareki, `${what}: résumé lines\n${got.lines}\n${wareki}`);
    await page.click('#gakureki-copy');
    await until(page, () => window.copiedText !== null, 'the copy');
    check(await page.eval(() => window.copiedText) === wareki, `${what}: コピー (和暦)`);
    await page.click('#gakureki-calendar-seireki');
    await page.eval(() => { window.copiedText = null; });
    await page.click('#gakureki-copy');
    await until(page, () => window.copiedText !== null, 'the copy');
    check(await page.eval(() => window.copiedText) === seireki, `${what}: コピー (西暦)`);
    check(await page.$eval('#gakureki-lines', (e) => e.textContent) + '\n' === seireki, `${what}: 西暦 lines shown`);
    check(await page.$eval('#gakureki-copied', (e) => e.textContent) === 'コピーしました', `${what}: copied status`);
    await page.eval(() => { window.copiedText = null; });
  }
  // Choices that do not go together get the page's own reasons.
  for (const [choices, error] of [
    [{'gakureki-higher': '0,0', 'gakureki-graduate': '1,0'}, 'エラー: 大学院は大学のあとに選んでください'],
    [{'gakureki-higher': '1,4', 'gakureki-graduate': '0,4'}, 'エラー: 4年の博士課程は6年制の大学のあとに選んでください'],
    [{'gakureki-kosen': '1', 'gakureki-higher': '2,2'}, 'エラー: 高等専門学校のあとの進学は選べません'],
    [{'gakureki-ronin-2': '1'}, 'エラー: 浪人・留年を数える学校が選ばれていません'],
  ]) {
    await page.eval((values) => {
      for (const [id, value] of Object.entries(values)) document.getElementById(id).value = value;
    }, {...defaults, ...choices});
    await page.click('#gakureki-button');
    const got = await page.$eval('#gakureki-result', (box) => box.querySelector('.error')?.textContent);
    check(got === error, `${JSON.stringify(choices)}: ${got} != ${error}`);
  }
  // Years out of 0 to 20 the form itself refuses, before the core is asked.
  for (const [id, value] of [['gakureki-ronin-0', '21'], ['gakureki-ryunen-3', '-1'], ['gakureki-ronin-1', '1.5']]) {
    const valid = await page.eval((values) => {
      for (const [id, value] of Object.entries(values)) document.getElementById(id).value = value;
      return document.getElementById('gakureki-form').checkValidity();
    }, {...defaults, [id]: value});
    check(!valid, `${id} ${value}: the form takes it`);
  }
  await page.eval((values) => {
    for (const [id, value] of Object.entries(values)) document.getElementById(id).value = value;
  }, defaults);
  return failures;
}
