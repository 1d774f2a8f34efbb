// From connecting to the first complete frame of the title: in headless
// Chromium through nginx with the shipped site over TLS, in front of the
// release zank-app --web (systemd-socket-activate starting one per
// connection), beside a plain socket straight to the telnet service (socat
// forking the release zank-app --telnet). The title counts as complete when
// every cell equals the program's own model (zank-screenshots --cells
// title); over the plain socket xterm.js's own parser (@xterm/headless)
// reads the bytes, so both sides parse alike. Then a first visit on
// puppeteer's emulated "Fast 3G" link, from an empty cache: the page as
// shipped (gzip_static) beside the same site serving it uncompressed.
// Prints figures and asserts none.
//
//   node bench/web_frame_bench.mjs BUILD_DIR [RUNS [FAST3G_RUNS]]
import { spawn } from 'node:child_process';
import net from 'node:net';
import path from 'node:path';
import fs from 'node:fs';
import { performance } from 'node:perf_hooks';

import { TelnetClient } from '../web/telnet.mjs';
import * as harness from '../tests/web/harness.mjs';
import { screenDifferences } from '../tests/web/screen.mjs';

const [buildArg, runsArg, slowRunsArg] = process.argv.slice(2);
if (!buildArg) {
  console.error('usage: node bench/web_frame_bench.mjs BUILD_DIR [RUNS [FAST3G_RUNS]]');
  process.exit(2);
}
const build = path.resolve(buildArg);
const headless = harness.buildPackage(build, '@xterm/headless');
const puppeteerModule = harness.buildPackage(build, 'puppeteer-core');
const puppeteer = puppeteerModule.default;
const runs = Number(runsArg ?? 20);
const slowRuns = Number(slowRunsArg ?? 5);
const missing = harness.missingTools() || (harness.commandPath('socat') ? '' : 'socat not installed');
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

// One visit in `context`; `slow` emulates Fast 3G, and the figures then
// include what the page's files took on the wire.
async function browserRun(context, url, { slow = false } = {}) {
  const page = await context.newPage();
  try {
    if (slow) await page.emulateNetworkConditions(puppeteerModule.PredefinedNetworkConditions['Fast 3G']);
    await page.setViewport({ width: 1280, height: 800, deviceScaleFactor: 1 });
    await page.evaluateOnNewDocument(instrument, reference, screenDifferences.toString());
    await page.goto(url, { waitUntil: 'load', timeout: 20000 });
    await page.waitForFunction('window.zankBench && window.zankBench.shown !== undefined', { timeout: 20000, polling: 20 });
    const marks = await page.evaluate(() => window.zankBench);
    const renderer = await harness.waitUntil(() => page.evaluate(() => window.zankWeb.renderer === 'webgl'
      && window.zankWeb.renderer), { ms: 20000, what: 'the WebGL renderer' });
    if (renderer !== 'webgl') throw new Error(`the page fell back to the ${renderer} renderer`);
    const wire = await page.evaluate(() => performance.getEntriesByType('navigation')
      .concat(performance.getEntriesByType('resource')).reduce((sum, entry) => sum + entry.transferSize, 0));
    return {
      open: marks.open - marks.connect,
      parsed: marks.parsed - marks.connect,
      shown: marks.shown - marks.connect,
      load: marks.shown,
      wire,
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
    // The terminal answers the program's questions, as the page's does.
    term.onData((text) => client.sendText(text));
    socket.on('data', (bytes) => client.receive(bytes));
    socket.on('error', (error) => { clearTimeout(timer); reject(error); });
  });
}

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(1)} ms, min ${sorted[0].toFixed(1)}, p90 ${at(0.9).toFixed(1)}, max ${sorted.at(-1).toFixed(1)}`;
}

// The plain telnet service: socat forking the program, on loopback.
async function startPlainTelnet(appBinary, inbox) {
  for (let attempt = 0; attempt < 5; ++attempt) {
    const port = 20000 + Math.floor(Math.random() * 20000);
    const child = spawn('socat', [`TCP-LISTEN:${port},bind=127.0.0.1,reuseaddr,fork`,
      `EXEC:${appBinary} --telnet --inbox ${inbox}`], { stdio: 'ignore' });
    const exited = new Promise((resolve) => child.once('exit', () => resolve(true)));
    const up = await harness.waitUntil(() => Promise.race([exited, new Promise((resolve) => {
      const socket = net.connect({ host: '127.0.0.1', port });
      socket.once('connect', () => { socket.destroy(); resolve(true); });
      socket.once('error', () => resolve(false));
    })]), { ms: 10000, what: 'socat listening' });
    if (up && child.exitCode === null) return { port, stop: () => child.kill('SIGTERM') };
  }
  throw new Error('socat would not listen');
}

const first = (list) => summary(list.map((r) => r.load));
const bytes = (list) => `${Math.round(list.reduce((sum, r) => sum + r.wire, 0) / list.length / 1024)} KiB`;

const work = harness.temporaryDirectory('zank-web-bench');
const inbox = path.join(work, 'inbox');
fs.mkdirSync(inbox);
const appBinary = path.join(build, 'zank-app');
const front = harness.installFront(build, path.join(work, 'prefix'));
const telnet = await startPlainTelnet(appBinary, inbox);
const door = await harness.startWebDoor(front, { appBinary, inbox, work });
const plainDoor = await harness.startWebDoor(front, { appBinary, inbox, work,
  edit: (site) => site.replace('gzip_static on;', 'gzip_static off;') });
const browser = await harness.launchBrowser(puppeteer, path.join(work, 'profile'));
try {
  const context = browser.defaultBrowserContext();
  // One of each first, so neither side pays for a cold start in the figures.
  await browserRun(context, door.url);
  await telnetRun(telnet.port);
  const page = [];
  const plain = [];
  for (let i = 0; i < runs; ++i) {
    page.push(await browserRun(context, door.url));
    plain.push(await telnetRun(telnet.port));
  }
  // First visits: each in a fresh context, its cache empty.
  const slow = { compressed: [], uncompressed: [] };
  for (let i = 0; i < slowRuns; ++i) {
    for (const [name, url] of [['compressed', door.url], ['uncompressed', plainDoor.url]]) {
      const visit = await browser.createBrowserContext();
      try {
        slow[name].push(await browserRun(visit, url, { slow: true }));
      } finally {
        await visit.close();
      }
    }
  }
  console.log(`Connect to the title's first complete frame, ${runs} runs each (release zank-app on loopback):`);
  console.log(`  browser, WebSocket through nginx, socket open:  ${summary(page.map((r) => r.open))}`);
  console.log(`  browser, WebSocket through nginx, title parsed: ${summary(page.map((r) => r.parsed))}`);
  console.log(`  browser, WebSocket through nginx, title drawn:  ${summary(page.map((r) => r.shown))}`);
  console.log(`  browser, page load to title drawn:              ${summary(page.map((r) => r.load))}`);
  console.log(`  plain telnet socket, title parsed:              ${summary(plain.map((r) => r.parsed))}`);
  if (slowRuns > 0) {
    console.log(`First visit on emulated Fast 3G, navigation to the title drawn, ${slowRuns} runs each:`);
    console.log(`  page compressed (gzip_static, as shipped), ${bytes(slow.compressed)} on the wire: ${first(slow.compressed)}`);
    console.log(`  page uncompressed, ${bytes(slow.uncompressed)} on the wire: ${first(slow.uncompressed)}`);
  }
} finally {
  await browser.close();
  await plainDoor.stop();
  await door.stop();
  telnet.stop();
  fs.rmSync(work, { recursive: true, force: true });
}
