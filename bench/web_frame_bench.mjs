// From connecting to the first complete frame of the title: in headless
// Chromium through websockify, beside a plain socket straight to the telnet
// service, both against the same socat forking the release zank-app. The
// title counts as complete when every cell equals the program's own model
// (zank-screenshots --cells title); over the plain socket xterm.js's own
// parser (@xterm/headless) reads the bytes, so both sides parse alike.
// Prints figures and asserts none.
//
//   node bench/web_frame_bench.mjs BUILD_DIR [RUNS]
import net from 'node:net';
import path from 'node:path';
import fs from 'node:fs';
import { performance } from 'node:perf_hooks';

import { TelnetClient } from '../web/telnet.mjs';
import * as harness from '../tests/web/harness.mjs';
import { screenDifferences } from '../tests/web/screen.mjs';

const [buildArg, runsArg] = process.argv.slice(2);
if (!buildArg) {
  console.error('usage: node bench/web_frame_bench.mjs BUILD_DIR [RUNS]');
  process.exit(2);
}
const build = path.resolve(buildArg);
const headless = harness.buildPackage(build, '@xterm/headless');
const puppeteer = harness.buildPackage(build, 'puppeteer-core').default;
const runs = Number(runsArg ?? 20);
const missing = harness.missingTools();
if (missing) {
  console.error(`web_frame_bench: ${missing}`);
  process.exit(1);
}

const reference = harness.readJsonFrom(path.join(build, 'tools/screenshot/zank-screenshots'), ['--cells', 'title']);

// In the page before its script: the time the socket is made, and once the
// terminal exists, the moment its buffer first holds the whole title and
// the animation frame that then shows it.
function instrument(cells, differences) {
  const check = new Function(`return (${differences});`)();
  const marks = {};
  window.zankBench = marks;
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(...args) {
      marks.connect = performance.now();
      super(...args);
      this.addEventListener('open', () => { marks.open = performance.now(); });
    }
  };
  let page;
  Object.defineProperty(window, 'zankWeb', {
    configurable: true,
    get: () => page,
    set: (value) => {
      page = value;
      const parsed = value.term.onWriteParsed(() => {
        if (check(value.term, cells).count !== 0) return;
        marks.parsed = performance.now();
        parsed.dispose();
        requestAnimationFrame(() => { marks.shown = performance.now(); });
      });
    },
  });
}

async function browserRun(browser, url) {
  const page = await browser.newPage();
  try {
    await page.setViewport({ width: 1280, height: 800, deviceScaleFactor: 1 });
    await page.evaluateOnNewDocument(instrument, reference, screenDifferences.toString());
    await page.goto(url, { waitUntil: 'load', timeout: 20000 });
    await page.waitForFunction('window.zankBench && window.zankBench.shown !== undefined', { timeout: 20000, polling: 20 });
    const marks = await page.evaluate(() => window.zankBench);
    const renderer = await page.evaluate(() => window.zankWeb.renderer);
    if (renderer !== 'webgl') throw new Error(`the page fell back to the ${renderer} renderer`);
    return {
      open: marks.open - marks.connect,
      parsed: marks.parsed - marks.connect,
      shown: marks.shown - marks.connect,
      load: marks.shown,
    };
  } finally {
    await page.close();
  }
}

async function telnetRun(port) {
  const term = new headless.Terminal({ cols: 80, rows: 25, scrollback: 0, allowProposedApi: true });
  return new Promise((resolve, reject) => {
    let done = false;
    const start = performance.now();
    const socket = net.connect({ host: '127.0.0.1', port });
    const timer = setTimeout(() => {
      done = true;
      socket.destroy();
      reject(new Error('no title over telnet within 20 s'));
    }, 20000);
    const client = new TelnetClient({
      terminalType: 'zank-web-direct', cols: 80, rows: 25,
      send: (bytes) => socket.write(bytes),
      data: (bytes) => term.write(bytes, () => {
        if (done || screenDifferences(term, reference).count !== 0) return;
        done = true;
        clearTimeout(timer);
        const parsed = performance.now() - start;
        socket.destroy();
        term.dispose();
        resolve({ parsed });
      }),
    });
    socket.on('data', (bytes) => client.receive(bytes));
    socket.on('error', (error) => { clearTimeout(timer); reject(error); });
  });
}

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(1)} ms, min ${sorted[0].toFixed(1)}, p90 ${at(0.9).toFixed(1)}, max ${sorted.at(-1).toFixed(1)}`;
}

const work = harness.temporaryDirectory('zank-web-bench');
const inbox = path.join(work, 'inbox');
fs.mkdirSync(inbox);
const telnet = await harness.startTelnetService(path.join(build, 'zank-app'), inbox);
const web = await harness.startWebsockify(path.join(build, 'web-page'), telnet.port);
const browser = await harness.launchBrowser(puppeteer, path.join(work, 'profile'));
try {
  // One of each first, so neither side pays for a cold start in the figures.
  await browserRun(browser, web.url);
  await telnetRun(telnet.port);
  const page = [];
  const plain = [];
  for (let i = 0; i < runs; ++i) {
    page.push(await browserRun(browser, web.url));
    plain.push(await telnetRun(telnet.port));
  }
  console.log(`Connect to the title's first complete frame, ${runs} runs each (release zank-app, socat on loopback):`);
  console.log(`  browser, WebSocket through websockify, socket open:  ${summary(page.map((r) => r.open))}`);
  console.log(`  browser, WebSocket through websockify, title parsed: ${summary(page.map((r) => r.parsed))}`);
  console.log(`  browser, WebSocket through websockify, title drawn:  ${summary(page.map((r) => r.shown))}`);
  console.log(`  browser, page load to title drawn:                   ${summary(page.map((r) => r.load))}`);
  console.log(`  plain telnet socket, title parsed:                   ${summary(plain.map((r) => r.parsed))}`);
} finally {
  await browser.close();
  await web.websockify.stop();
  await telnet.socat.stop();
  fs.rmSync(work, { recursive: true, force: true });
}
