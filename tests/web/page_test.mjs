// permina.html in each browser engine (Chromium, Firefox, WebKit), opened from
// file:// as users open it and, in WebKit, also over http from 127.0.0.1 as a
// school's web server serves it, held to the native program: the rows of one child's answer against the
// dialogue's report (`permina --run`), the error against the roster's エラー
// column, the quick-reference table against `permina --table YEAR --csv`,
// each roster's download against `permina --csv`, byte for byte, and its
// summary against the line of `permina FILE`, all with the same pinned date.
// The page must make no network request. The engines must agree with each
// other. Further: the keyboard walk and axe-core's accessibility rules.
// A step an engine's driver cannot take is reported as NOT RUN with the
// reason, never left out silently.
//
//   node page_test.mjs [--gate] [--agree-only] [--engines=chromium,firefox,webkit,webkit-http]
//                      [--suites=main,keyboard,axe] PAGE NATIVE_PROGRAM ROSTER_FOLDER ARTIFACT_FOLDER
//
// --gate: the release gate's check of the shipped page, one date, one error
// and one roster, in Chromium unless --engines names others.
// What an engine showed is kept in ARTIFACT_FOLDER/ENGINE/shown.json, so that
// engines tested by separate runs at once are still held to each other:
// --agree-only starts no browser and compares the engines' shown.json.
import {execFileSync} from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import {createRequire} from 'node:module';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {launch, lastBlob, Unsupported} from './engines.mjs';
import {gakurekiTest} from './gakureki_test.mjs';

const options = process.argv.slice(2).filter((a) => a.startsWith('--'));
const gate = options.includes('--gate');
const agreeOnly = options.includes('--agree-only');
const enginesOption = options.find((a) => a.startsWith('--engines='));
const engineNames = enginesOption ? enginesOption.slice('--engines='.length).split(',')
  : gate ? ['chromium'] : ['chromium', 'firefox', 'webkit', 'webkit-http'];
const suitesOption = options.find((a) => a.startsWith('--suites='));
const suites = suitesOption ? suitesOption.slice('--suites='.length).split(',') : ['main', 'keyboard', 'axe'];
const [pagePath, native, rosterFolder, artifactRoot] =
  process.argv.slice(2).filter((a) => !a.startsWith('--')).map((p) => path.resolve(p));
let artifacts = artifactRoot;
fs.mkdirSync(artifacts, {recursive: true});

let failures = 0;
let current = '';  // the engine under test, for the messages
function check(ok, what) {
  if (!ok) {
    failures++;
    console.log(`FAIL [${current}]: ${what}`);
  }
}
const notRun = [];
// Runs a step; one the engine's driver cannot take is reported.
async function step(what, fn) {
  try {
    return await fn();
  } catch (e) {
    if (!(e instanceof Unsupported)) throw e;
    notRun.push(`${current}: ${what}: ${e.message}`);
    console.log(`NOT RUN in ${current}: ${what}: ${e.message}`);
    return undefined;
  }
}

// The clocks: an ordinary day, the first and last day of a school year.
const clocks = gate ? ['2026-12-16'] : ['2026-12-16', '2026-04-01', '2027-03-31'];

const dates = gate ? ['R2.5.15', '2020/2/30'] : [
  // The dialogue's forms.
  '2020.5.15', 'R2.5.15', 'r3.4.15', '令和2.5.15', 'H31.4.30', 's64.1.7', ' 2019.4.1 ',
  // The roster's further forms.
  '2020/5/15', '2020-05-15', '2020年5月15日', '令和元年5月1日', 'Ｒ２．５．１５', '２０２０／５／１５',
  '2020/5/15 0:00', '2020-05-15T00:00:00', 'R02.05.15', '平成31年4月30日',
  // 4/1 and 4/2 at the border of a cohort; 29 February.
  '2019.4.1', '2019.4.2', '2020.4.1', '2020.4.2', '2020.2.29', '2026.4.1', '2026.4.2',
  // Future births: tomorrow and years ahead.
  '2026.12.17', '2027.4.1', '2027.4.2', '2030.1.1',
  // Past 高校3年生, and the last year of the table.
  '2008.4.1', '2008.4.2', '2007.4.2', '1990.1.1', '1926.12.25',
  // Errors.
  'abc', '43966', '20200515', '5/15/2020', '2020/5-15', '2020/5/15 25:00', '20/5/15', '2020/2/30',
  'R7982.1.1', 'R1.4.30', 'H31.5.1', '令和',
];


function runNative(args, clock, input, cwd) {
  return execFileSync('faketime', [clock + ' 10:00:00', native, ...args],
                      {input, cwd, maxBuffer: 1 << 30, stdio: ['pipe', 'pipe', 'pipe']});
}

// The dialogue's report of one date, cut into what the page shows.
function nativeReport(canonical, clock) {
  const out = runNative(['--run'], clock, canonical + '\n0\n').toString('utf8');
  const rule = '------------------------------------\n';  // the report's short rule
  const start = out.indexOf('> ' + rule) + 2 + rule.length;
  const report = out.slice(start, out.indexOf(rule, start));
  const lines = report.split('\n');
  const rows = [];
  let inTable = false;
  const notes = [];
  for (const line of lines) {
    if (line === '\u3000') {
      inTable = true;
      continue;
    }
    if (!line) continue;
    if (inTable && line.startsWith('【')) {
      rows.push(line.split(/ +/));
    } else {
      notes.push(line);
    }
  }
  return {rows, notes};
}

function nativeHeader(clock) {
  const out = runNative(['--run'], clock, '0\n').toString('utf8').split('\n');
  return {runDate: out[2].split(': ')[1], baseDate: out[3].split(': ')[1]};
}

// One roster of all the dates through `permina --csv`: the 生年月日 cell
// (the date as read) and the エラー cell of each.
function nativeRosterCells(clock) {
  const tmp = fs.mkdtempSync('/tmp/permina-web-');
  const file = path.join(tmp, 'dates.csv');
  const quote = (s) => '"' + s.replace(/"/g, '""') + '"';
  fs.writeFileSync(file, 'x,生年月日\r\n' + dates.map((d, i) => i + ',' + quote(d)).join('\r\n') + '\r\n');
  const out = runNative(['--csv', file], clock).toString('utf8').replace(/^\uFEFF/, '');
  fs.rmSync(tmp, {recursive: true});
  const records = parseCsv(out);
  return records.slice(1).map((r) => ({date: r[2], error: r[24]}));
}

function parseCsv(text) {
  const records = [];
  let record = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') {
        field += '"';
        i++;
      } else if (c === '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c === '"') {
      quoted = true;
    } else if (c === ',') {
      record.push(field);
      field = '';
    } else if (c === '\r') {
      // CR LF ends the record at the LF.
    } else if (c === '\n') {
      record.push(field);
      records.push(record);
      record = [];
      field = '';
    } else {
      field += c;
    }
  }
  return records;
}

function canonicalOf(formatted) {
  const m = /^(\d+)年(\d+)月(\d+)日$/.exec(formatted);
  return `${Number(m[1])}.${m[2]}.${m[3]}`;
}

const ENTRANCE = new Set(['年少', '小学1年生', '中学1年生', '高校1年生']);

// `permina --table [YEAR]`: the CSV's records and the text's title and note,
// or the error line, as the page should show them.
function nativeTable(year, clock) {
  const args = year === '' ? ['--table'] : ['--table', year];
  try {
    const text = runNative(args, clock).toString('utf8').split('\n');
    const csv = runNative([...args, '--csv'], clock).toString('utf8');
    check(csv.startsWith('\uFEFF'), `--table ${year} --csv: the signature`);
    return {title: text[0], note: text[1], records: parseCsv(csv.replace(/^\uFEFF/, ''))};
  } catch (e) {
    if (!e.stderr) throw e;
    check(e.status === 2, `--table ${year}: status ${e.status}`);
    // The page has no option to name: its error is the reason alone.
    return {error: e.stderr.toString('utf8').split('\n')[0].replace('--table の年度: ', '')};
  }
}

async function tableOf(page, year) {
  await page.$eval('#table-year', (e) => { e.value = ''; });
  if (year !== '') await page.type('#table-year', year);
  await page.focus('#table-year');
  await page.press('Enter');
  return page.$eval('#age-table-result', (box) => ({
    error: box.querySelector('.error')?.textContent,
    title: box.querySelector('h3')?.textContent,
    note: box.querySelector('p.note')?.textContent,
    records: [[...box.querySelectorAll('thead th')].map((th) => th.textContent),
              ...[...box.querySelectorAll('tbody tr')].map((tr) => [...tr.cells].map((td) => td.textContent))],
    entrance: [...box.querySelectorAll('tbody tr')].map((tr) => tr.classList.contains('entrance')),
  }));
}

function checkTable(got, want, what) {
  if (want.error) {
    check(got.error === want.error, `${what}: error ${got.error} != ${want.error}`);
    return;
  }
  check(!got.error, `${what}: unexpected error ${got.error}`);
  check(got.title === want.title, `${what}: title ${got.title} != ${want.title}`);
  check(got.note === want.note, `${what}: note ${got.note} != ${want.note}`);
  check(JSON.stringify(got.records) === JSON.stringify(want.records),
        `${what}: cells differ\n${JSON.stringify(got.records)}\n${JSON.stringify(want.records)}`);
  // Marked by the row's class (bold, a thick edge, ◆) and by the 入学 column.
  got.entrance.forEach((entrance, i) => {
    const cells = got.records[i + 1];
    check(entrance === ENTRANCE.has(cells[0]) && entrance === (cells[cells.length - 1] !== ''),
          `${what}: entrance mark of ${cells[0]}`);
  });
}

let engine = null;
const viewportNotes = new Set();
async function openPage(clock, viewport = {width: 1000, height: 900}) {
  const page = await engine.open(clock, viewport, check);
  // A viewport the engine cannot give is said once; the steps run at the
  // width it gives.
  const width = await page.eval(() => innerWidth);
  const note = `${current}: a viewport ${viewport.width} wide: the window is ${width} wide at the narrowest`;
  if (width !== viewport.width && !viewportNotes.has(note)) {
    viewportNotes.add(note);
    notRun.push(note);
    console.log('NOT AS ASKED in ' + note);
  }
  return page;
}

async function answerOf(page, text) {
  await page.$eval('#birth', (e) => { e.value = ''; });
  await page.type('#birth', text);
  await page.press('Enter');
  return page.$eval('#answers article', (a) => ({
    title: a.querySelector('h3').textContent,
    entered: a.querySelector('.entered')?.textContent,
    error: a.querySelector('.error')?.textContent,
    notes: [...a.querySelectorAll('p.early, p.future, p.past, p.age')].map((p) => p.textContent),
    rows: [...a.querySelectorAll('tbody tr')].map((tr) => ({
      cells: [...tr.cells].map((td) => td.textContent),
      entrance: tr.classList.contains('entrance'),
      present: tr.classList.contains('present'),
    })),
  }));
}

async function waitFor(page, test, timeout, what) {
  const end = Date.now() + timeout;
  while (!(await page.eval(test))) {
    if (Date.now() > end) throw new Error(`${current}: timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// What each engine showed for the same input, to compare the engines.
const shown = {};

async function runSuite() {
const seen = shown[current] = {answers: [], tables: [], rosters: []};
// --- One child, for each clock ---
for (const clock of clocks) {
  const page = await openPage(clock);
  const header = nativeHeader(clock);
  check(await page.$eval('#run-date', (e) => e.textContent) === header.runDate, clock + ': run date');
  check(await page.$eval('#base-date', (e) => e.textContent) === header.baseDate, clock + ': base date');
  check(await page.eval(() => document.documentElement.dataset.scan) === 'sse2',
        clock + ': the core scans CSV with the vector kernels');
  if (!gate) {
    // The table shown at load is the present school year's, its year in the field.
    const want = nativeTable('', clock);
    checkTable(await tableOf(page, ''), want, clock + ': present table');
    check(await page.$eval('#table-year', (e) => e.value) === want.title.match(/(\d+)年度/)[1],
          clock + ': the present year in the field');
  }
  const cells = nativeRosterCells(clock);
  for (let i = 0; i < dates.length; i++) {
    const text = dates[i];
    const got = await answerOf(page, text);
    if (clock === clocks[0]) seen.answers.push(got);
    const what = `${clock} ${JSON.stringify(text)}`;
    if (cells[i].error) {
      check(got.error === 'エラー: ' + cells[i].error, `${what}: error ${got.error} != ${cells[i].error}`);
      check(got.rows.length === 0, what + ': no table with an error');
      continue;
    }
    check(!got.error, `${what}: unexpected error ${got.error}`);
    if (got.error) continue;
    const want = nativeReport(canonicalOf(cells[i].date), clock);
    check(got.entered === want.notes[0], `${what}: ${got.entered} != ${want.notes[0]}`);
    // The page marks an early-born child with a note of its own, not the console's asterisks.
    const wantNotes = want.notes.slice(1).map((n) => (n.includes('早生まれの子です') ? '早生まれ' : n));
    check(JSON.stringify(got.notes) === JSON.stringify(wantNotes),
          `${what}: notes ${JSON.stringify(got.notes)} != ${JSON.stringify(wantNotes)}`);
    check(JSON.stringify(got.rows.map((r) => r.cells)) === JSON.stringify(want.rows),
          `${what}: rows differ\n${JSON.stringify(got.rows.map((r) => r.cells))}\n${JSON.stringify(want.rows)}`);
    for (const row of got.rows) {
      check(row.entrance === ENTRANCE.has(row.cells[2]), `${what}: highlight of ${row.cells[2]}`);
      check(row.present === (row.cells[0] === '【本年】'), `${what}: present mark of ${row.cells[0]}`);
    }
  }
  if (!gate) (await gakurekiTest(page, native)).forEach((failure) => check(false, failure));
  if (clock === clocks[0] && !gate) {
    // Every control has a name a screen reader can say, and the page says
    // its language.
    const unnamed = await page.$$eval('input, button, progress, select, textarea', (all) => all
      .filter((e) => !(e.labels && e.labels.length > 0) && !e.getAttribute('aria-label') && !e.textContent.trim())
      .map((e) => e.outerHTML.slice(0, 80)));
    check(unnamed.length === 0, 'controls without a name: ' + unnamed.join(' '));
    check(await page.$eval('html', (e) => e.lang) === 'ja', 'lang="ja"');
    // Newest first; one removed, the rest stay.
    const count = await page.$$eval('#answers article', (a) => a.length);
    check(count === dates.length, 'every answer stays on the page');
    const first = await page.$eval('#answers article .entered', (e) => e.textContent);
    check(first.includes(dates[dates.length - 1]), 'the newest answer comes first');
    await answerOf(page, '2020.5.15');
    await answerOf(page, 'abc');
    await page.screenshot(path.join(artifacts, 'answers.png'));
    await page.click('#answers article .remove');
    check(await page.$$eval('#answers article', (a) => a.length) === dates.length + 1, 'remove takes one answer away');
    check(await page.eval(() => document.activeElement.id) === 'birth', 'focus back in the field after remove');
    await step('the print view', async () => {
      await page.media('print');
      await page.screenshot(path.join(artifacts, 'print.png'));
      await page.media('screen');
    });
    await step('printing to A4', async () => {
      const pdf = await page.pdf({format: 'A4'});
      check(pdf.length > 1000, 'prints to A4');
    });

    // Every form of year that --table reads, and its errors.
    for (const year of ['2019', '1989', '2027', 'R9', '令和9', '令和元', '平成元', '２０２７', '2027年度', ' 2100 ', '19',
                        '18', '10000', '平成32', 'X9', 'R', '令和0']) {
      checkTable(await tableOf(page, year), nativeTable(year, clock), `${clock} table ${JSON.stringify(year)}`);
    }
    seen.tables.push(await tableOf(page, '2027'));
    await page.screenshotOf('section.age-table', path.join(artifacts, 'table.png'));
    // Printed alone, after the children's tables have been removed.
    await page.$$eval('#answers article', (all) => all.forEach((a) => a.remove()));
    // At the width of A4 within the print margins (186 mm at 96 px an inch).
    await page.setViewport({width: 703, height: 1000});
    await step('the table\'s print view', async () => {
      await page.media('print');
      await page.fullScreenshot(path.join(artifacts, 'table-print.png'));
      await page.media('screen');
    });
    await step('printing the table to A4', async () => {
      const tablePdf = await page.pdf({format: 'A4', path: path.join(artifacts, 'table-print.pdf')});
      check(tablePdf.length > 1000, 'the table prints to A4');
    });
  }
  await page.close();
}

// The line `permina FILE` prints for a roster dropped on it, run on a copy in
// a folder of its own, so that the result is named as the page names it.
function nativeDroppedLine(file, clock) {
  const tmp = fs.mkdtempSync('/tmp/permina-web-');
  fs.copyFileSync(file, path.join(tmp, path.basename(file)));
  const out = runNative([path.basename(file)], clock, '', tmp).toString('utf8');
  fs.rmSync(tmp, {recursive: true});
  return out.split('\n')[0];
}

// What `permina FILE` does with a workbook dropped on it, on a copy in a
// folder of its own: its lines on standard output and the result's path,
// or the error lines on standard error.
function nativeWorkbook(file, clock) {
  const tmp = fs.mkdtempSync('/tmp/permina-web-');
  fs.copyFileSync(file, path.join(tmp, path.basename(file)));
  try {
    const out = runNative([path.basename(file)], clock, '', tmp).toString('utf8');
    const result = path.join(tmp, path.basename(file).replace(/\.[^.]*$/, '') + '_学年.xlsx');
    return {lines: out.trimEnd().split('\n'), result, tmp};
  } catch (e) {
    fs.rmSync(tmp, {recursive: true});
    if (!e.stderr) throw e;
    return {error: e.stderr.toString('utf8').trimEnd().split('\n')};
  }
}

// A workbook as openpyxl reads it back: its parts (uncompressed, by digest)
// and its sheets' cells.
function readWorkbook(file) {
  const reader = path.join(path.dirname(fileURLToPath(import.meta.url)), 'read_workbook.py');
  return JSON.parse(execFileSync('/usr/bin/python3', [reader, file]).toString('utf8'));
}

// The error `permina --csv NAME` writes for a roster of the test's folder
// that it cannot convert.
function nativeCsvError(name, clock) {
  try {
    runNative(['--csv', name], clock, '', rosterFolder);
  } catch (e) {
    return e.stderr.toString('utf8').trim();
  }
  check(false, `permina --csv ${name} succeeded`);
  return '';
}

// --- Rosters through the file input ---
// The result as saved by the browser, and as the Blob the page made, which
// must be the same bytes.
async function convertThrough(page, file) {
  await page.upload('#roster-file', file);
  await waitFor(page, () => document.querySelector('#download, #roster-result .error') !== null, 120000,
                'the roster of ' + path.basename(file));
  const error = await page.$eval('#roster-result', (e) => e.querySelector('.error')?.textContent);
  if (error) return {error};
  const name = await page.$eval('#download', (a) => a.download);
  const summary = await page.$eval('#roster-result', (e) => e.innerText);
  const line = await page.$eval('#roster-result .summary p', (p) => p.textContent);
  const sheets = await page.$$eval('#roster-result p.sheet', (all) => all.map((p) => p.textContent));
  const notes = await page.$$eval('#roster-result p.note', (all) => all.map((p) => p.textContent));
  const type = await page.eval(() => globalThis.__blobs[globalThis.__blobs.length - 1].type);
  const blob = Buffer.from(await page.eval(lastBlob), 'base64');
  fs.rmSync(path.join(engine.downloads, name), {force: true});
  const saved = await page.download('#download', name, blob.length);
  check(saved !== null, 'download of ' + name);
  check(saved === null || Buffer.compare(saved, blob) === 0, `${name}: the saved file is not the page's Blob`);
  return {name, summary, line, sheets, notes, type, bytes: saved ?? Buffer.alloc(0)};
}

const clock = clocks[0];
const rosters = gate ? ['名簿_cp932.csv'] : ['名簿_cp932.csv', '題名つき.csv', '分割.csv', 'utf8_bom.csv', 'unicode.txt',
                                              'undefined_bytes.csv', 'large.csv', 'every_code.csv',
                                              '保護者つき.csv', '曜日つき.csv'];
const viewports = [[{width: 1000, height: 900}, 'desktop'], [{width: 390, height: 844}, 'phone'],
                   [{width: 768, height: 1024}, 'tablet']];
for (const [viewport, label] of gate ? viewports.slice(0, 1) : viewports) {
  const page = await openPage(clock, viewport);
  if (!gate) {
    await answerOf(page, '2020.2.29');
    await page.fullScreenshot(path.join(artifacts, `answer-${label}.png`));
    await page.click('#answers article .remove');
    if (label !== 'desktop') {
      await page.screenshotOf('section.age-table', path.join(artifacts, `table-${label}.png`));
    }
  }
  for (const name of label === 'desktop' ? rosters : rosters.slice(0, 3)) {
    const file = path.join(rosterFolder, name);
    const want = runNative(['--csv', name], clock, '', rosterFolder);
    const got = await convertThrough(page, file);
    check(!got.error, `${label} ${name}: ${got.error}`);
    if (got.error) continue;
    if (label === 'desktop') {
      seen.rosters.push({name, line: got.line, notes: got.notes,
                         sha256: crypto.createHash('sha256').update(got.bytes).digest('hex')});
    }
    const stem = name.replace(/\.[^.]*$/, '');
    check(got.type === 'text/csv', `${label} ${name}: the result's type ${got.type}`);
    check(got.name === stem + '_学年.csv', `${label} ${name}: named ${got.name}`);
    check(Buffer.compare(got.bytes, want) === 0,
          `${label} ${name}: download (${got.bytes.length} bytes) differs from permina --csv (${want.length} bytes)`);
    // The summary is the console program's line for the dropped roster: what
    // was read, the column by number and heading, the header's line, the rows
    // without a date; where it advises, it names the page's column field.
    const line = nativeDroppedLine(file, clock);
    check(got.line === line, `${label} ${name}: summary\n${got.line}\n${line}`);
    if (name === '題名つき.csv') {
      check(got.line.includes('見出しは 2 行目') && got.line.includes('3 列目「生年月日」'),
            `${name}: the header's line and the column ${got.line}`);
    }
    if (name === '分割.csv') {
      check(got.line.includes('2～4 列目「誕生年・誕生月・誕生日」'), `${name}: the split columns ${got.line}`);
      await page.screenshot(path.join(artifacts, `roster-summary-${label}.png`));
    }
    if (name === '名簿_cp932.csv') {
      check(got.summary.includes('Shift_JIS'), `${label} ${name}: encoding in the summary`);
      if (label === 'phone') await page.fullScreenshot(path.join(artifacts, `roster-${label}.png`));
      else await page.screenshot(path.join(artifacts, `roster-${label}.png`));
    }
    if (name === '保護者つき.csv') {
      check(got.line.includes('4 列目「生年月日（西暦）」'), `${name}: the child's column ${got.line}`);
    }
    if (name === '曜日つき.csv') {
      check(got.bytes.toString('utf8').includes('R2.5.15 は金曜日です（「木」と書かれています）'),
            `${name}: the wrong weekday is the row's error`);
    }
    if (name === 'undefined_bytes.csv') {
      check(got.summary.includes('U+FFFD'), `${name}: the replaced bytes are reported`);
    }
  }
  if (label === 'desktop' && !gate) {
    // A workbook: each sheet converted as the console program converts a
    // dropped one, the result the same parts, read back by openpyxl.
    const bookFile = path.join(rosterFolder, 'クラス名簿.xlsx');
    const native = nativeWorkbook(bookFile, clock);
    const book = await convertThrough(page, bookFile);
    check(!book.error && !native.error, `workbook: ${book.error} ${native.error}`);
    if (!book.error && !native.error) {
      await page.screenshot(path.join(artifacts, 'workbook.png'));
      seen.rosters.push({name: book.name, line: book.line, sheets: book.sheets,
                         sha256: crypto.createHash('sha256').update(book.bytes).digest('hex')});
      check(book.name === 'クラス名簿_学年.xlsx', `workbook: named ${book.name}`);
      check(book.type === 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
            `workbook: the result's type ${book.type}`);
      check(book.line === native.lines[0], `workbook: summary\n${book.line}\n${native.lines[0]}`);
      // The roster's sheet as the console program words it; the notes'
      // with the page's advice after the same reason.
      const sheetLines = native.lines.slice(1).map((l) => l.trim());
      check(book.sheets.length === 2 && book.sheets[0] === sheetLines[0],
            `workbook: the roster's sheet\n${book.sheets[0]}\n${sheetLines[0]}`);
      const reason = sheetLines[1].slice(0, sheetLines[1].indexOf('その列の見出しを'));
      check(reason.startsWith('シート「連絡」: そのまま写しました（') && book.sheets[1]?.startsWith(reason) &&
            book.sheets[1].includes('「生年月日の列を指定する」'), `workbook: the notes' sheet ${book.sheets[1]}`);
      const pageFile = path.join(artifacts, 'page-' + book.name);
      fs.writeFileSync(pageFile, book.bytes);
      const got = readWorkbook(pageFile);
      const want = readWorkbook(native.result);
      fs.rmSync(native.tmp, {recursive: true});
      check(JSON.stringify(got.parts) === JSON.stringify(want.parts),
            `workbook: the parts differ from the console program's\n${JSON.stringify(got.parts)}\n${JSON.stringify(want.parts)}`);
      check(JSON.stringify(got.sheets) === JSON.stringify(want.sheets), 'workbook: the cells differ from the console program\'s');
      check(JSON.stringify(got.sheets.map((sheet) => sheet.name)) === JSON.stringify(['ひまわり組', '連絡']),
            'workbook: the sheets, in order: ' + got.sheets.map((sheet) => sheet.name));
      const [roster, notes] = got.sheets;
      const heading = roster.rows[0].map((cell) => cell?.[1]);
      const born = heading.indexOf('生年月日', 4);  // the added column, after the roster's own four
      check(JSON.stringify(roster.rows[1][0]) === '["str","001"]' && JSON.stringify(roster.rows[4][0]) === '["str","010"]',
            'workbook: 出席番号 stays text: ' + JSON.stringify(roster.rows.map((row) => row[0])));
      check(JSON.stringify(roster.rows[1][3]) === '["str","09012345678"]', 'workbook: the phone number stays text');
      check(roster.rows[1][2]?.[0] === 'date' && roster.rows[2][2]?.[0] === 'date',
            'workbook: the birth dates stay date cells: ' + JSON.stringify(roster.rows[1][2]));
      check(born > 3 && roster.rows.slice(1).every((row) => row[born]?.[0] === 'date'),
            'workbook: the added 生年月日 is a date cell, for the text date too');
      check(roster.rows[4][born]?.[1] === '2020-03-01T00:00:00', 'workbook: R2.3.1 read: ' + JSON.stringify(roster.rows[4][born]));
      check(roster.frozen === 'A2', 'workbook: the header row is frozen: ' + roster.frozen);
      check(JSON.stringify(notes.rows) === '[[["str","遠足"],["str","5月"]],[["str","運動会"],["str","10月"]]]',
            'workbook: the notes copied unchanged: ' + JSON.stringify(notes.rows));
    }

    // The 1904 date system in a workbook laid out as Excel 2013 and later
    // writes it (its extLst holds an x15:workbookPr too): each child's
    // 生年月日 as openpyxl reads the source, the grades of every year as the
    // dialogue gives them for that date, and the console program's cells.
    const macFile = path.join(rosterFolder, '名簿_1904.xlsx');
    const mac = await convertThrough(page, macFile);
    check(!mac.error, `名簿_1904.xlsx: ${mac.error}`);
    if (!mac.error) {
      seen.rosters.push({name: mac.name, line: mac.line, sheets: mac.sheets,
                         sha256: crypto.createHash('sha256').update(mac.bytes).digest('hex')});
      const pageFile = path.join(artifacts, 'page-' + mac.name);
      fs.writeFileSync(pageFile, mac.bytes);
      const [source] = readWorkbook(macFile).sheets;
      const [result] = readWorkbook(pageFile).sheets;
      const heading = result.rows[0].map((cell) => cell?.[1]);
      const width = heading.lastIndexOf('エラー') - 22;  // the roster's own columns, before the added ones
      check(width === 3, `名簿_1904.xlsx: the added columns after the roster's 3: ${JSON.stringify(heading)}`);
      for (let r = 1; r < source.rows.length; r++) {
        const born = source.rows[r][2][1].slice(0, 10);
        const row = result.rows[r];
        const what = `名簿_1904.xlsx row ${r + 1} (born ${born})`;
        check(row[width]?.[0] === 'date' && row[width][1].startsWith(born),
              `${what}: 生年月日 ${JSON.stringify(row[width])}`);
        const [y, m, d] = born.split('-').map(Number);
        const grades = Object.fromEntries(nativeReport(`${y}.${m}.${d}`, clock).rows.map((cells) => [cells[1], cells[2]]));
        for (let k = 0; k < 19; k++) {
          const year = heading[width + 2 + k];
          const got = row[width + 2 + k]?.[1] ?? '';
          check(got === (grades[year] ?? ''), `${what}: ${year}: ${JSON.stringify(got)}, the dialogue says ` +
                `${JSON.stringify(grades[year] ?? '')}`);
        }
      }
      const native = nativeWorkbook(macFile, clock);
      check(!native.error, `名簿_1904.xlsx in the console program: ${native.error}`);
      if (!native.error) {
        check(mac.line === native.lines[0], `名簿_1904.xlsx: summary\n${mac.line}\n${native.lines[0]}`);
        check(JSON.stringify(readWorkbook(native.result).sheets) === JSON.stringify([result]),
              '名簿_1904.xlsx: the cells differ from the console program\'s');
        fs.rmSync(native.tmp, {recursive: true});
      }
    }

    // No child's date in any row of a CSV roster: a failure with nothing to
    // save, the console program's facts with the page's advice.
    {
      const name = '日付なし.csv';
      const got = await convertThrough(page, path.join(rosterFolder, name));
      const native = nativeCsvError(name, clock);
      const facts = (text) => text.slice(0, text.indexOf('生年月日の列がほかにあれば'));
      check(got.error && got.error.includes('どの行も生年月日を読めませんでした') &&
            got.error.includes('「生年月日の列を指定する」') && facts(got.error) === facts(native) &&
            await page.$$eval('#download', (all) => all.length) === 0,
            `${name}: ${got.error} (the console program: ${native})`);
    }

    // No sheet holds a roster: the error and each sheet's reason, nothing to save.
    const memoFile = path.join(rosterFolder, 'メモだけ.xlsx');
    const memoNative = nativeWorkbook(memoFile, clock);
    const memo = await convertThrough(page, memoFile);
    const memoSheets = await page.$$eval('#roster-result p.sheet', (all) => all.map((p) => p.textContent));
    check(memoNative.error && memo.error === memoNative.error[0] && memoSheets.length === 1 &&
          memoSheets[0].startsWith('シート「メモ」: 生年月日の列が見つかりません。') &&
          !memoSheets[0].includes('そのまま写しました') &&
          await page.$$eval('#download', (all) => all.length) === 0,
          `no roster in any sheet: ${memo.error} ${memoSheets} != ${memoNative.error}`);

    // A workbook the reader refuses gives the reader's own message, as a
    // dropped one does in the console program: a password-protected one, a
    // zip that is none, a sheet that inflates past its stated size (the
    // browser's inflating stops there too).
    // A zip bomb stated as small: 4 GiB in about 4 MiB, which the browser
    // would take more than a minute to inflate whole (measured in Chromium),
    // refused in a second or two.
    for (const [name, words] of [['パスワード付き.xlsx', 'パスワードで保護された'], ['book.xlsx', 'zip'],
                                 ['大きさ違い.xlsx', '大きさの記録が中身と合いません'],
                                 ['爆弾.xlsx', '大きさの記録が中身と合いません']]) {
      const refused = nativeWorkbook(path.join(rosterFolder, name), clock);
      const startedAt = Date.now();
      const got = await convertThrough(page, path.join(rosterFolder, name));
      const took = Date.now() - startedAt;
      check(refused.error && got.error === refused.error[0] && got.error.includes(words),
            `${name}: ${got.error} != ${refused.error}`);
      check(took < 30000, `${name}: refused after ${took} ms`);
    }
    // Data that is not DEFLATE: the same message but for zlib's own words
    // in the parentheses, which the browser's differ from.
    const broken = nativeWorkbook(path.join(rosterFolder, '展開できない.xlsx'), clock);
    const inflated = await convertThrough(page, path.join(rosterFolder, '展開できない.xlsx'));
    const brokenText = broken.error?.[0] ?? '';
    check(brokenText.includes('の圧縮されたデータが壊れていて、展開できません（zlib: ') &&
          inflated.error === brokenText.slice(0, brokenText.lastIndexOf('（')) + '（zlib: DEFLATE のデータが壊れています）',
          `展開できない.xlsx: ${inflated.error} != ${brokenText}`);

    // Two date columns without a heading: the console's --csv advice names
    // --column, the page's its column field.
    const twoColumns = nativeCsvError('日付2列.csv', clock);
    const two = await convertThrough(page, path.join(rosterFolder, '日付2列.csv'));
    const reason = twoColumns.slice(0, twoColumns.indexOf('生年月日の列の見出しを'));
    check(reason.length > 0 && two.error?.startsWith(reason) && !two.error.includes('--column') &&
          two.error.includes('「生年月日の列を指定する」の欄に列の番号を書いてください（例: 2）'),
          `two date columns: ${two.error}`);

    // Two columns headed as the birth date over different dates: the same
    // question, with the page's field.
    const headed = nativeCsvError('生年月日2列.csv', clock);
    const asked = await convertThrough(page, path.join(rosterFolder, '生年月日2列.csv'));
    const question = headed.slice(0, headed.indexOf('--column'));
    check(question.length > 0 && asked.error?.startsWith(question) && !asked.error.includes('--column') &&
          asked.error.includes('「生年月日の列を指定する」の欄に列の番号を書いてください（例: 2）'),
          `two birth-date headings: ${asked.error}`);

    // The column named as --column names it: by heading, and one that does
    // not exist.
    for (const column of ['生年月日', '9']) {
      await page.click('.column-option summary');
      await page.$eval('#column', (e) => { e.value = ''; });
      await page.type('#column', column);
      let want;
      try {
        want = {bytes: runNative(['--csv', '名簿_cp932.csv', '--column', column], clock, '', rosterFolder)};
      } catch (e) {
        want = {error: e.stderr.toString('utf8').trim()};
      }
      const got = await convertThrough(page, path.join(rosterFolder, '名簿_cp932.csv'));
      if (want.error) {
        check(got.error === want.error, `--column ${column}: ${got.error} != ${want.error}`);
      } else {
        check(Buffer.compare(got.bytes, want.bytes) === 0, `--column ${column}: the download differs`);
      }
      await page.$eval('#column', (e) => { e.value = ''; });
      await page.click('.column-option summary');
    }

    // A long conversion shows its progress after half a second and can be
    // cancelled; the page is ready for the next roster afterwards.
    await page.upload('#roster-file', path.join(rosterFolder, 'huge.csv'));
    await waitFor(page, () => !document.getElementById('progress').hidden, 20000, 'the progress');
    await waitFor(page, () => document.getElementById('progress-bar').value > 0, 20000, 'the progress bar to move');
    await page.screenshot(path.join(artifacts, 'progress.png'));
    await page.focus('#cancel');
    await page.press('Enter');
    // Some drivers return before the key's events have run.
    await waitFor(page, () => document.getElementById('roster-result').innerText.includes('変換を中止しました'), 5000,
                  'the cancel').catch((e) => check(false, e.message));
    const cancelled = await page.$eval('#roster-result', (e) => e.innerText);
    check(cancelled.includes('変換を中止しました'), 'cancel: ' + cancelled);
    check(await page.$$eval('#download', (all) => all.length) === 0, 'cancel: nothing to save');
    check(await page.$eval('#progress', (e) => e.hidden), 'cancel: progress gone');
    const again = await convertThrough(page, path.join(rosterFolder, 'utf8_bom.csv'));
    check(!again.error && again.bytes.length > 0, 'a roster after a cancelled one');
  }
  await page.close();
}

// The page's own document and its blob: worker are all it loads.
// A data: URL is no request to anywhere (Firefox reports a small font of
// its own as one; the page holds no font and its policy allows none).
const network = engine.requests.filter((url) => url !== engine.pageUrl && !/^(blob|data):/.test(url));
check(network.length === 0, 'network requests: ' + network.map((url) => url.slice(0, 100)).join(' '));
const data = engine.requests.filter((url) => url.startsWith('data:')).length;
console.log(`${current}: requests seen: ${engine.requests.length} (${engine.sees}), data: URLs ${data}, ` +
            `network: ${network.length}`);
}

// --- The keyboard alone ---
// What has focus: a control by its id, else by its role and name.
function focused() {
  const e = document.activeElement;
  if (!e || e === document.body) return 'body';
  if (e.id) return e.id;
  if (e.classList.contains('remove')) return 'remove ' + e.getAttribute('aria-label');
  return e.tagName.toLowerCase() + ' ' + e.textContent.trim();
}

async function keyboardSuite() {
  const page = await openPage(clocks[0]);
  check(await page.eval(focused) === 'birth', 'focus in the date field when ready');
  // Enter and Space open the file chooser: where the driver can see the
  // chooser, for real; everywhere, the input's activation (its click event,
  // stopped so that no chooser opens in front of the test).
  for (const key of ['Enter', ' ']) {
    await page.focus('#roster-file');
    await step(`the file chooser opened by ${key === ' ' ? 'Space' : key}`, async () => {
      check(await page.opensChooser(key), `${key} opens the file chooser`);
    });
  }
  await page.eval(() => {
    globalThis.__activations = 0;
    document.getElementById('roster-file').addEventListener('click', (event) => {
      globalThis.__activations++;
      event.preventDefault();
    });
  });
  for (const key of ['Enter', ' ']) {
    await page.focus('#roster-file');
    const before = await page.eval(() => globalThis.__activations);
    await page.press(key);
    check(await page.eval(() => globalThis.__activations) === before + 1,
          `${key === ' ' ? 'Space' : key} on the file button activates the file chooser`);
  }
  await page.close();
  const walk = await openPage(clocks[0]);
  // Both fields: after an answer the focus stays and the text is selected,
  // so that the next typing replaces it.
  const selected = (id) => {
    const e = document.getElementById(id);
    return document.activeElement === e && e.selectionStart === 0 && e.selectionEnd === e.value.length &&
      e.value.length > 0;
  };
  await answerOf(walk, 'R2.5.15');
  check(await walk.eval(selected, 'birth'), 'the date selected after an answer');
  await answerOf(walk, 'abc');
  check(await walk.eval(selected, 'birth'), 'the date selected after an error');
  await tableOf(walk, '2027');
  check(await walk.eval(selected, 'table-year'), 'the year selected after its table');
  await tableOf(walk, '');
  check(await walk.eval(selected, 'table-year'), 'the present year selected after its table');
  // A roster's result takes the focus to its button to save.
  await walk.upload('#roster-file', path.join(rosterFolder, '名簿_cp932.csv'));
  await waitFor(walk, () => document.getElementById('download') !== null, 30000, 'the roster');
  check(await walk.eval(focused) === 'download', 'focus on the result to save after a roster');

  // The walk with Tab from the date field, and back with Shift+Tab.
  const removes = await walk.$$eval('#answers .remove', (all) => all.map((e) => 'remove ' + e.getAttribute('aria-label')));
  check(removes.length === 2, 'two answers to remove');
  const expected = (open) => ['birth', 'answer-button', ...removes, 'roster-file', 'summary 生年月日の列を指定する',
    ...(open ? ['column'] : []), 'download', 'table-year', 'table-button'];
  for (const open of [false, true]) {
    await walk.focus('#birth');
    const forward = [await walk.eval(focused)];
    for (let i = 0; i < expected(open).length - 1; i++) {
      await walk.press('Tab');
      forward.push(await walk.eval(focused));
    }
    check(JSON.stringify(forward) === JSON.stringify(expected(open)),
          `Tab order (column option ${open ? 'open' : 'closed'}):\n${forward.join(' | ')}\n${expected(open).join(' | ')}`);
    const back = [await walk.eval(focused)];
    for (let i = 0; i < expected(open).length - 1; i++) {
      await walk.pressShiftTab();
      back.push(await walk.eval(focused));
    }
    check(JSON.stringify(back) === JSON.stringify([...expected(open)].reverse()),
          `Shift+Tab order (column option ${open ? 'open' : 'closed'}): ${back.join(' | ')}`);
    if (!open) {
      // The column option opens from the keyboard.
      await walk.focus('.column-option summary');
      await walk.press('Enter');
      check(await walk.$eval('.column-option', (e) => e.open), 'Enter opens the column option');
    }
  }
  await walk.focus('.column-option summary');
  await walk.press(' ');
  check(!(await walk.$eval('.column-option', (e) => e.open)), 'Space closes the column option');
  // A removal by the keyboard: the focus goes back to the date field.
  await walk.focus('#answers article .remove');
  await walk.press('Enter');
  check(await walk.$$eval('#answers article', (all) => all.length) === 1, 'Enter removes an answer');
  check(await walk.eval(focused) === 'birth', 'focus in the date field after a removal');
  await walk.focus('#answers article .remove');
  await walk.press(' ');
  check(await walk.$$eval('#answers article', (all) => all.length) === 0, 'Space removes an answer');
  check(await walk.eval(focused) === 'birth', 'focus in the date field after the last removal');
  await walk.close();
}

// --- axe-core: no violation, at any impact ---
const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

async function axeSuite() {
  const page = await openPage(clocks[0]);
  await answerOf(page, '2020.2.29');
  await answerOf(page, '2020/2/30');  // an error
  await tableOf(page, '2027');
  await page.upload('#roster-file', path.join(rosterFolder, '名簿_cp932.csv'));
  await waitFor(page, () => document.getElementById('download') !== null, 30000, 'the roster');
  await page.eval(new Function(axeSource));
  for (const open of [false, true]) {
    await page.$eval('.column-option', (e, open) => { e.open = open; }, open);
    const result = await page.eval(() => axe.run(document, {resultTypes: ['violations', 'incomplete']}).then((r) => ({
      violations: r.violations.map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`),
      incomplete: r.incomplete.map((v) => `${v.id}: ${v.nodes.map((n) => `${n.target.join(' ')} ` +
        `"${n.html.replace(/<[^>]*>/g, '').slice(0, 20)}" (${n.any.map((c) => c.data?.messageKey ?? c.id).join(', ')})`).join(', ')}`),
    })));
    const state = `column option ${open ? 'open' : 'closed'}`;
    // What axe leaves for review (the marks ◆ and ○, characters it does not
    // judge): their contrast against the background they stand on, measured
    // here; the marks are characters, so they keep their meaning without color.
    const marks = await page.$$eval('.legend .mark, table.age-rows td:last-child', (all) => all
      .filter((e) => e.textContent.trim() !== '').map((e) => {
        const rgb = (c) => c.match(/[\d.]+/g).map(Number);
        const luminance = ([r, g, b]) => [r, g, b].map((v) => {
          v /= 255;
          return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
        }).reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
        let back = e;
        while (back && rgb(getComputedStyle(back).backgroundColor)[3] === 0) back = back.parentElement;
        const fore = luminance(rgb(getComputedStyle(e).color));
        const ground = luminance(back ? rgb(getComputedStyle(back).backgroundColor) : [255, 255, 255]);
        return {mark: e.textContent.trim(), ratio: (Math.max(fore, ground) + 0.05) / (Math.min(fore, ground) + 0.05)};
      }));
    check(marks.length > 0 && marks.every((m) => m.ratio >= 4.5),
          `the marks' contrast: ${marks.map((m) => m.mark + ' ' + m.ratio.toFixed(1)).join(', ')}`);
    check(result.violations.length === 0, `axe, ${state}: ${result.violations.join('; ')}`);
    console.log(`${current}: axe, ${state}: ${result.violations.length} violation(s); ` +
                `for review: ${result.incomplete.join('; ') || 'none'}; the marks' contrast at least ` +
                `${Math.min(...marks.map((m) => m.ratio)).toFixed(1)}:1`);
  }
  await page.close();
}

const times = [];
for (const name of engineNames) {
  current = name;
  artifacts = path.join(artifactRoot, name);
  if (agreeOnly) {
    shown[name] = JSON.parse(fs.readFileSync(path.join(artifacts, 'shown.json'), 'utf8'));
    continue;
  }
  fs.mkdirSync(artifacts, {recursive: true});
  const startedAt = Date.now();
  engine = await launch(name, pagePath, path.join(artifacts, 'downloads'), check);
  const ready = [];
  for (let i = 0; i < 5; i++) {
    const page = await openPage(clocks[0]);
    ready.push(await page.eval(() => performance.getEntriesByName('permina-ready')[0].startTime));
    await page.close();
  }
  console.log(`${name}: started in ${engine.startup} ms`);
  if (suites.includes('main')) await runSuite();
  if (!gate && suites.includes('keyboard')) {
    console.log(`${name}: the keyboard`);
    await keyboardSuite();
  }
  if (!gate && suites.includes('axe')) {
    console.log(`${name}: axe-core`);
    await axeSuite();
  }
  await engine.close();
  if (shown[name]) fs.writeFileSync(path.join(artifacts, 'shown.json'), JSON.stringify(shown[name]));
  const sorted = ready.sort((a, b) => a - b);
  times.push(`${name}: ${((Date.now() - startedAt) / 1000).toFixed(1)} s (browser start ${engine.startup} ms), ` +
             `ready ${sorted.map((t) => t.toFixed(0)).join(', ')} ms from navigation`);
  console.log('time ' + times[times.length - 1]);
}

// The engines agree: the same answers, table and rosters (text, and the
// saved bytes by their digest).
const [first, ...others] = engineNames;
for (const name of suites.includes('main') ? others : []) {
  for (const part of ['answers', 'tables', 'rosters']) {
    current = name;
    // WebDriver gives null where puppeteer leaves a field out.
    // and the order of an object's fields may differ.
    const text = (value) => JSON.stringify(value, (key, v) => {
      if (v === null) return undefined;
      if (typeof v !== 'object' || Array.isArray(v)) return v;
      return Object.fromEntries(Object.keys(v).sort().map((k) => [k, v[k]]));
    });
    const a = shown[first][part].map(text);
    const b = shown[name][part].map(text);
    const at = a.findIndex((item, i) => item !== b[i]);
    check(a.length === b.length && at < 0, `${part} differ from ${first}'s:\n${a[at]}\n${b[at]}`);
  }
}
if (notRun.length > 0) {
  console.log(`steps not run (the driver cannot take them):\n  ${notRun.join('\n  ')}`);
}
if (times.length > 0) console.log(times.join('\n'));
if (failures > 0) {
  console.log(`${failures} failure(s)`);
  process.exit(1);
}
console.log('page tests passed');
