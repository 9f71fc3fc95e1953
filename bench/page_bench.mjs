// The page's conversion of one roster file, timed in a browser engine: the
// time from choosing the file to the download link, each run on a page
// opened afresh (a file chosen twice gives no second change event).
//
//   node bench/page_bench.mjs ENGINE PAGE FILE [RUNS]    (ENGINE: chromium, firefox)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {launch} from '../tests/web/engines.mjs';

const [engineName, pagePath, file, runs = '3'] = process.argv.slice(2);
const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'permina-page-bench-'));
const problems = [];
const check = (ok, what) => { if (!ok) problems.push(what); };
const engine = await launch(engineName, path.resolve(pagePath), downloads, check);
const times = [];
try {
  for (let i = 0; i < Number(runs); i++) {
    const page = await engine.open('2026-12-16', {width: 1000, height: 900}, check);
    const started = Date.now();
    await page.upload('#roster-file', path.resolve(file));
    for (;;) {
      const done = await page.eval(() => document.querySelector('#download, #roster-result .error') !== null);
      if (done) break;
      if (Date.now() - started > 600000) throw new Error('no result in 10 minutes');
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    times.push(Date.now() - started);
    const error = await page.eval(() => document.querySelector('#roster-result .error')?.textContent ?? null);
    if (error) problems.push(error);
  }
} finally {
  await engine.close();
  fs.rmSync(downloads, {recursive: true, force: true});
}
times.sort((a, b) => a - b);
console.log(`${engineName}: ${path.basename(file)}: ${times.join(', ')} ms (median ${times[Math.floor(times.length / 2)]} ms)`);
for (const p of problems) console.log('problem: ' + p);
process.exitCode = problems.length ? 1 : 0;
