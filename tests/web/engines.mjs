// One way to drive the page in each browser engine: Chromium and Firefox
// through puppeteer-core (CDP and WebDriver BiDi), WebKitGTK through its
// WebDriver (WebKitWebDriver and MiniBrowser, which needs a display: run
// under xvfb-run). Each page object offers the same few steps to the test;
// a step an engine's driver cannot take throws Unsupported with the reason,
// for the test to report.
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import {Builder, By, Key} from 'selenium-webdriver';

export class Unsupported extends Error {}

// Before the page's scripts: the clock pinned to 10:00 of `clock`, every
// Blob the page turns into a URL kept for the test, errors collected.
function prepare(y, m, d) {
  if (globalThis.__pinned) return;
  globalThis.__pinned = true;
  const Real = Date;
  const fixed = new Real(y, m - 1, d, 10, 0, 0).getTime();
  class PinnedDate extends Real {
    constructor(...args) {
      if (args.length === 0) super(fixed); else super(...args);
    }
    static now() { return fixed; }
  }
  globalThis.Date = PinnedDate;
  globalThis.__blobs = [];
  const create = URL.createObjectURL;
  URL.createObjectURL = (blob) => {
    globalThis.__blobs.push(blob);
    return create(blob);
  };
  globalThis.__errors = [];
  addEventListener('error', (event) => globalThis.__errors.push(String(event.message)));
  addEventListener('unhandledrejection', (event) => globalThis.__errors.push(String(event.reason)));
}

// The last Blob the page made, as base64 (the bytes of a result to save).
async function lastBlob() {
  const blob = globalThis.__blobs[globalThis.__blobs.length - 1];
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

async function waitUntil(test, timeout, what) {
  const end = Date.now() + timeout;
  for (;;) {
    if (await test()) return;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// A download as the browser saved it, once it has `size` bytes and no more
// come for a moment (a browser may write the file where it ends up); null
// when nothing came. The caller has removed any earlier file of the name.
async function saved(file, size) {
  let last = -1;
  await waitUntil(() => {
    const now = fs.existsSync(file) ? fs.statSync(file).size : -1;
    const done = now === size && now === last;
    last = now;
    return done;
  }, 60000, 'the download of ' + file).catch(() => {});
  return fs.existsSync(file) ? fs.readFileSync(file) : null;
}

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const {port} = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The page served as a school's web server would serve it: one file, over
// http on this machine.
export async function serve(file) {
  const server = http.createServer((request, response) => {
    if (request.url !== '/' + path.basename(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {'Content-Type': 'text/html; charset=utf-8'}).end(fs.readFileSync(file));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {url: `http://127.0.0.1:${server.address().port}/${path.basename(file)}`, close: () => server.close()};
}

// --- Chromium and Firefox ---

class PuppeteerPage {
  constructor(engine, page) {
    this.engine = engine;
    this.page = page;
  }
  eval(fn, ...args) { return this.page.evaluate(fn, ...args); }
  $eval(selector, fn, ...args) { return this.page.$eval(selector, fn, ...args); }
  $$eval(selector, fn, ...args) { return this.page.$$eval(selector, fn, ...args); }
  type(selector, text) { return this.page.type(selector, text); }
  press(key) { return this.page.keyboard.press(key); }
  async pressShiftTab() {
    await this.page.keyboard.down('Shift');
    await this.page.keyboard.press('Tab');
    await this.page.keyboard.up('Shift');
  }
  focus(selector) { return this.page.focus(selector); }
  click(selector) { return this.page.click(selector); }
  async upload(selector, file) { await (await this.page.$(selector)).uploadFile(file); }
  screenshot(file) { return this.page.screenshot({path: file}); }
  async screenshotOf(selector, file) { await (await this.page.$(selector)).screenshot({path: file}); }
  async fullScreenshot(file) { await this.page.screenshot({path: file, fullPage: true}); }
  setViewport(viewport) { return this.page.setViewport(viewport); }
  async media(type) {
    try {
      await this.page.emulateMediaType(type);
    } catch (e) {
      throw new Unsupported(`puppeteer cannot emulate the ${type} media over ${this.engine.protocol}: ${e.message}`);
    }
  }
  async pdf(options) {
    try {
      return await this.page.pdf(options);
    } catch (e) {
      throw new Unsupported(`puppeteer cannot print over ${this.engine.protocol}: ${e.message}`);
    }
  }
  // Whether activating the focused file input with `key` opens the browser's
  // file chooser (only CDP tells; elsewhere Unsupported).
  async opensChooser(key) {
    if (this.engine.name !== 'chromium') {
      throw new Unsupported('puppeteer sees a file chooser open only over CDP (Chromium)');
    }
    const waiting = this.page.waitForFileChooser({timeout: 3000}).catch(() => null);
    // The interception is switched on by a message of its own: let it land
    // before the key.
    await new Promise((r) => setTimeout(r, 200));
    const [chooser] = await Promise.all([waiting, this.page.keyboard.press(key)]);
    if (chooser === null) return false;
    await chooser.cancel();
    return true;
  }
  async download(selector, name, size) {
    await this.page.click(selector);
    return saved(path.join(this.engine.downloads, name), size);
  }
  close() { return this.page.close(); }
}

async function puppeteerEngine(name, pageUrl, downloads) {
  const launchedAt = Date.now();
  const browser = name === 'chromium'
    ? await puppeteer.launch({
      executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu', '--lang=ja-JP'],
    })
    : await puppeteer.launch({
      browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true,
      extraPrefsFirefox: {'intl.accept_languages': 'ja-JP', 'browser.download.alwaysOpenPanel': false},
      downloadBehavior: {policy: 'allow', downloadPath: downloads},
    });
  const engine = {
    name, label: name, protocol: name === 'chromium' ? 'CDP' : 'WebDriver BiDi', pageUrl, downloads,
    startup: Date.now() - launchedAt, requests: [], sees: 'every request the page makes',
    async open(clock, viewport, check) {
      const page = await browser.newPage();
      await page.setViewport(viewport);
      if (name === 'chromium') {
        const cdp = await page.createCDPSession();
        await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
      }
      const [y, m, d] = clock.split('-').map(Number);
      await page.evaluateOnNewDocument(prepare, y, m, d);
      page.on('request', (r) => engine.requests.push(r.url()));
      page.on('pageerror', (e) => check(false, `${name}: page error: ${e.message}`));
      page.on('console', (msg) => {
        if (msg.type() === 'error' || msg.type() === 'warning') check(false, `${name}: console: ${msg.text()}`);
      });
      await page.goto(pageUrl);
      await page.waitForSelector('html[data-ready=true]', {timeout: 10000});
      // The keys go to the page in front.
      await page.bringToFront();
      return new PuppeteerPage(engine, page);
    },
    close: () => browser.close(),
  };
  return engine;
}

// --- WebKitGTK ---

const KEYS = {Enter: Key.ENTER, Tab: Key.TAB, ' ': Key.SPACE, Space: Key.SPACE};

class WebDriverPage {
  constructor(engine, driver) {
    this.engine = engine;
    this.driver = driver;
  }
  eval(fn, ...args) {
    return this.driver.executeScript(`return (${fn}).apply(null, arguments);`, ...args);
  }
  $eval(selector, fn, ...args) {
    return this.driver.executeScript(
      `const e = document.querySelector(arguments[0]);
       if (!e) throw new Error('no element ' + arguments[0]);
       return (${fn}).apply(null, [e, ...Array.from(arguments).slice(1)]);`, selector, ...args);
  }
  $$eval(selector, fn, ...args) {
    return this.driver.executeScript(
      `return (${fn}).apply(null, [[...document.querySelectorAll(arguments[0])], ...Array.from(arguments).slice(1)]);`,
      selector, ...args);
  }
  async type(selector, text) {
    await this.focus(selector);
    await this.driver.actions().sendKeys(text).perform();
  }
  press(key) { return this.driver.actions().sendKeys(KEYS[key]).perform(); }
  pressShiftTab() {
    return this.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
  }
  focus(selector) { return this.$eval(selector, (e) => e.focus()); }
  async click(selector) { await (await this.driver.findElement(By.css(selector))).click(); }
  async upload(selector, file) { await (await this.driver.findElement(By.css(selector))).sendKeys(file); }
  async screenshot(file) { fs.writeFileSync(file, Buffer.from(await this.driver.takeScreenshot(), 'base64')); }
  async screenshotOf(selector, file) {
    await this.$eval(selector, (e) => e.scrollIntoView());
    const shot = await (await this.driver.findElement(By.css(selector))).takeScreenshot(true);
    fs.writeFileSync(file, Buffer.from(shot, 'base64'));
  }
  // WebDriver's screenshot is of the viewport; taller pages are cut.
  fullScreenshot(file) { return this.screenshot(file); }
  async setViewport({width, height}) {
    // The window's size, so that the viewport is the one asked for, where
    // MiniBrowser's smallest window allows it.
    const rect = await this.driver.manage().window().getRect();
    const [w, h] = await this.eval(() => [innerWidth, innerHeight]);
    await this.driver.manage().window().setRect({width: width + rect.width - w, height: height + rect.height - h});
    await new Promise((r) => setTimeout(r, 200));
  }
  media() { throw new Unsupported('WebDriver has no command to emulate the print media'); }
  pdf() { throw new Unsupported("WebKitWebDriver has no Print Page command ('Unknown command: /print')"); }
  opensChooser() { throw new Unsupported('WebDriver does not tell whether a file chooser opened'); }
  async download(selector, name, size) {
    // MiniBrowser saves into $HOME, which is the test's folder.
    await this.click(selector);
    return saved(path.join(this.engine.downloads, name), size);
  }
  async close() {
    const errors = await this.eval(() => globalThis.__errors);
    for (const e of errors) this.engine.check(false, `${this.engine.label}: page error: ${e}`);
    // The resources the page fetched, as the page itself records them: the
    // only view WebDriver gives.
    for (const url of await this.eval(() => performance.getEntriesByType('resource').map((e) => e.name))) {
      this.engine.requests.push(url);
    }
  }
}

async function webkitEngine(label, pageUrl, downloads, check) {
  const launchedAt = Date.now();
  const port = await freePort();
  const driverProcess = spawn('/usr/bin/WebKitWebDriver', ['--port=' + port],
                              {env: {...process.env, HOME: downloads}, stdio: ['ignore', 'ignore', 'inherit']});
  const server = `http://127.0.0.1:${port}`;
  await waitUntil(() => fetch(server + '/status').then(() => true, () => false), 10000, 'WebKitWebDriver');
  const driver = await new Builder().usingServer(server).withCapabilities({browserName: 'MiniBrowser'}).build();
  const engine = {
    name: 'webkit', label, protocol: 'WebDriver', pageUrl, downloads, check, startup: Date.now() - launchedAt,
    requests: [], sees: "only the resources the page's Performance API lists",
    async open(clock, viewport) {
      // WebDriver cannot run a script before the page's own: the clock is
      // pinned after loading, and the header and the present year's table are
      // drawn again with it.
      await driver.get(pageUrl);
      await waitUntil(async () => (await driver.executeScript('return document.documentElement.dataset.ready')) === 'true',
                      10000, 'the page to be ready');
      const [y, m, d] = clock.split('-').map(Number);
      await driver.executeScript(`(${prepare}).apply(null, arguments);
        document.getElementById('table-year').value = '';
        document.getElementById('table-form').requestSubmit();
        document.getElementById('birth').focus();`, y, m, d);
      const page = new WebDriverPage(engine, driver);
      await page.setViewport(viewport);
      return page;
    },
    async close() {
      await driver.quit();
      driverProcess.kill();
    },
  };
  return engine;
}

// name: chromium, firefox, webkit (from file://) or webkit-http.
export async function launch(name, pagePath, downloads, check) {
  fs.mkdirSync(downloads, {recursive: true});
  if (name === 'webkit-http') {
    const site = await serve(pagePath);
    const engine = await webkitEngine(name, site.url, downloads, check);
    const close = engine.close;
    engine.close = async () => {
      await close();
      site.close();
    };
    return engine;
  }
  const pageUrl = 'file://' + pagePath;
  if (name === 'webkit') return webkitEngine(name, pageUrl, downloads, check);
  return puppeteerEngine(name, pageUrl, downloads);
}

export {lastBlob};
