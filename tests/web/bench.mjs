// The page's figures for bench/RESULTS.md (not a test): page ready time (from
// navigation to the first answer possible, median of 11 loads), a 100,000-row
// roster converted in the page against `permina --csv` on the same file
// (median of 5 each), and the page's size.
//
//   node bench.mjs PAGE NATIVE_PROGRAM ROSTER...
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [pagePath, native, ...rosters] = process.argv.slice(2).map((p) => path.resolve(p));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'],
});
const page = await browser.newPage();
const ready = [];
for (let i = 0; i < 11; i++) {
  await page.goto('file://' + pagePath);
  await page.waitForSelector('html[data-ready=true]');
  ready.push(await page.evaluate(() => performance.getEntriesByName('permina-ready')[0].startTime));
}
console.log(`page size: ${fs.statSync(pagePath).size} bytes`);
console.log(`page ready: median ${median(ready).toFixed(0)} ms (min ${Math.min(...ready).toFixed(0)}, max ${Math.max(...ready).toFixed(0)})`);

for (const roster of rosters) {
  const pageTimes = [];
  for (let i = 0; i < 5; i++) {
    await page.goto('file://' + pagePath);
    await page.waitForSelector('html[data-ready=true]');
    const input = await page.$('#roster-file');
    await input.uploadFile(roster);
    await page.waitForSelector('#download', {timeout: 300000});
    pageTimes.push(await page.evaluate(() => performance.getEntriesByName('permina-roster')[0].duration));
  }
  const nativeTimes = [];
  for (let i = 0; i < 5; i++) {
    const start = process.hrtime.bigint();
    execFileSync(native, ['--csv', roster], {stdio: ['ignore', 'ignore', 'ignore']});
    nativeTimes.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  const p = median(pageTimes);
  const n = median(nativeTimes);
  console.log(`${path.basename(roster)} (${fs.statSync(roster).size} bytes): page ${p.toFixed(0)} ms, ` +
              `native ${n.toFixed(0)} ms, ${(p / n).toFixed(2)}x`);
}
await browser.close();
