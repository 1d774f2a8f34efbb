// The web page end to end, as an applicant meets it: headless Chromium on
// the page as `cmake --install` puts it down, over TLS with a certificate of
// the test's own, from a real nginx with the shipped site in front of the
// web door's sessions (the built zank-app --web, started per connection by
// systemd-socket-activate with the unit's command line). The page's screen
// is held to the program's own cell model, its file to the telnet tests'
// expectations, and the page breaks none of the site's security policy.
//
// ctest gives the paths: ZANK_APP_BINARY, ZANK_SCREENSHOTS_TOOL (the title's
// cells), ZANK_WEB_PLAN_TOOL (a whole application and its file) and
// ZANK_BUILD_DIR (the build to install the page, the units and the site
// from, with the packages npm brought it). ZANK_WEB_SCREENSHOT names a PNG to save the title to.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import * as harness from './harness.mjs';
import { decodePng } from './png.mjs';
import { screenDifferences, screenText, textShown } from './screen.mjs';
import { keepErrors } from './page_steps.mjs';

const env = process.env;
const skip = harness.missingTools()
  || (!env.ZANK_APP_BINARY || !env.ZANK_SCREENSHOTS_TOOL || !env.ZANK_BUILD_DIR
    ? 'ZANK_APP_BINARY, ZANK_SCREENSHOTS_TOOL and ZANK_BUILD_DIR are set by ctest' : '');
// A picture asked for is not skipped quietly.
if (skip && env.ZANK_WEB_SCREENSHOT) throw new Error(`no screenshot of the web page: ${skip}`);
// ctest's word for a whole run skipped (and for nothing else).
if (skip) console.log(`web_e2e skipped: ${skip}`);

const VIEWPORT = { width: 1280, height: 800, deviceScaleFactor: 1 };
const PAGE_FILES = ['addon-webgl.js', 'block_cells.mjs', 'index.html', 'screen_view.mjs', 'session_words.mjs',
  'telnet.mjs', 'touch_keys.mjs', 'xterm.css', 'xterm.js', 'zank-web.mjs'].flatMap((name) => [name, `${name}.gz`]).sort();
const ARRIVED = 'Your application arrived.';
const CUT = 'The connection ended before your application was sent; nothing was saved.';
// The session number of the telnet tests' script: a courier, whose home
// town has an accent to type.
const SESSION = '8';

let puppeteer;
let browser;
let work;
let front;
let reference;

// One web door for a test, with its inbox.
async function serve() {
  const inbox = fs.mkdtempSync(path.join(work, 'inbox-'));
  return harness.startWebDoor(front, { appBinary: path.resolve(env.ZANK_APP_BINARY), inbox, work });
}

// What the page reported breaking the site's Content-Security-Policy.
const violations = (page) => page.evaluate(() => window.zankViolations);

async function openPage(url) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => {
    window.zankViolations = [];
    document.addEventListener('securitypolicyviolation', (event) => window.zankViolations.push(
      { directive: event.effectiveDirective, blocked: event.blockedURI, source: event.sourceFile, line: event.lineNumber }));
  });
  keepErrors(page);
  await page.setViewport(VIEWPORT);
  await page.goto(url, { waitUntil: 'load', timeout: 20000 });
  await page.waitForFunction('window.zankWeb !== undefined', { timeout: 20000 });
  await page.evaluate((cells) => { window.zankReference = cells; }, reference);
  return page;
}

// Runs one of screen.mjs's functions on the page's terminal.
function onTerminal(fn, ...args) {
  return `(${fn})(window.zankWeb.term${args.map((a) => `, ${JSON.stringify(a)}`).join('')})`;
}

async function waitFor(page, expression, what, ms = 20000) {
  try {
    await page.waitForFunction(expression, { timeout: ms, polling: 20 });
  } catch (error) {
    const shown = await page.evaluate(onTerminal(screenText)).catch(() => '(no page)');
    throw new Error(`no ${what} within ${ms} ms:\n${shown}`);
  }
}

const waitText = (page, target) => waitFor(page, onTerminal(textShown, target), `"${target.text}" at ${target.row},${target.col}`);

async function waitTitle(page) {
  try {
    await page.waitForFunction(`(${screenDifferences})(window.zankWeb.term, window.zankReference).count === 0`,
      { timeout: 20000, polling: 20 });
  } catch {
    const found = await page.evaluate(`(${screenDifferences})(window.zankWeb.term, window.zankReference)`);
    assert.fail(`${found.count} cells differ from the program's title screen, first of them:\n`
      + `${JSON.stringify(found.differences, null, 1)}\n${await page.evaluate(onTerminal(screenText))}`);
  }
}

const statusShown = (page) => page.evaluate(() => {
  const status = document.getElementById('status');
  return status.hidden ? '' : status.textContent.replace(/\s+/g, ' ').trim();
});

// Typed text goes in through the clipboard: Ctrl+V, which the page leaves
// to the browser, whose paste event xterm.js takes as typed.
async function paste(page, text) {
  await page.evaluate((t) => navigator.clipboard.writeText(t), text);
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyV', { commands: ['paste'] });
  await page.keyboard.up('Control');
}

describe('the web page through nginx', { skip: skip || false }, () => {
  before(async () => {
    puppeteer = harness.buildPackage(env.ZANK_BUILD_DIR, 'puppeteer-core').default;
    work = harness.temporaryDirectory('zank-web-test');
    front = harness.installFront(env.ZANK_BUILD_DIR, path.join(work, 'prefix'));
    reference = harness.readJsonFrom(env.ZANK_SCREENSHOTS_TOOL, ['--cells', 'title']);
    browser = await harness.launchBrowser(puppeteer, path.join(work, 'profile'));
  });

  after(async () => {
    await browser?.close();
    if (work) fs.rmSync(work, { recursive: true, force: true });
  });

  it('installs the page, its script and the xterm.js files in one folder, each beside its gzip copy', () => {
    assert.deepEqual(fs.readdirSync(front.webDir).sort(), PAGE_FILES);
    for (const name of PAGE_FILES.filter((file) => !file.endsWith('.gz'))) {
      const file = fs.readFileSync(path.join(front.webDir, name));
      const packed = fs.readFileSync(path.join(front.webDir, `${name}.gz`));
      assert.ok(zlib.gunzipSync(packed).equals(file), `${name}.gz holds ${name}`);
    }
  });

  it('shows the title cell for cell as the program draws it, in the VGA colours, with WebGL', async () => {
    const service = await serve();
    const page = await openPage(service.url);
    try {
      // The theme's 16 colours are the program's palette, in ANSI's order.
      const theme = await page.evaluate(() => window.zankWeb.term.options.theme);
      const ansiNames = ['black', 'blue', 'green', 'cyan', 'red', 'magenta', 'yellow', 'white'];
      const bright = (name) => `bright${name[0].toUpperCase()}${name.slice(1)}`;
      ansiNames.forEach((name, pc) => {
        assert.equal(theme[name].toUpperCase(), reference.palette[pc], `${name}: the PC's colour ${pc}`);
        assert.equal(theme[bright(name)].toUpperCase(), reference.palette[pc + 8], `${bright(name)}: ${pc + 8}`);
      });
      const options = await page.evaluate(() => {
        const { term } = window.zankWeb;
        return { cols: term.cols, rows: term.rows, customGlyphs: term.options.customGlyphs,
          cursorStyle: term.options.cursorStyle, focused: document.activeElement === term.textarea };
      });
      assert.deepEqual(options, { cols: 80, rows: 25, customGlyphs: true, cursorStyle: 'underline', focused: true });

      await waitTitle(page);

      // The program blinks the key prompt's dots for this terminal: both
      // phases are seen, cell-exact each time.
      const phases = new Set();
      await harness.waitUntil(async () => {
        const found = await page.evaluate(`(${screenDifferences})(window.zankWeb.term, window.zankReference)`);
        assert.equal(found.count, 0, JSON.stringify(found.differences));
        if (found.blinkingHidden === 0) phases.add('shown');
        if (found.blinkingShown === 0) phases.add('hidden');
        return phases.size === 2;
      }, { ms: 10000, what: 'blink of the key prompt both ways' });

      // The WebGL renderer takes over from the DOM renderer after the first frame.
      await waitFor(page, 'window.zankWeb.renderer === "webgl"', 'the WebGL renderer');
      await waitTitle(page);
      const renderer = await page.evaluate(() => ({
        renderer: window.zankWeb.renderer,
        contextLost: window.zankWeb.contextLost,
        canvas: window.zankWeb.term.element.querySelector('.xterm-screen canvas') !== null,
      }));
      assert.deepEqual(renderer, { renderer: 'webgl', contextLost: false, canvas: true });

      // The centre pixel of a full block is its colour exactly, and of a
      // blank its background, for every colour the title has them in.
      const box = await page.evaluate(() => {
        const r = window.zankWeb.term.element.querySelector('.xterm-screen').getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height };
      });
      const shot = decodePng(await page.screenshot({ type: 'png' }));
      const samples = new Map();
      reference.rows.forEach((row, y) => Array.from(row.text).forEach((glyph, x) => {
        const attr = row.attrs[x];
        if (attr & 0x80) return;
        const color = glyph === '█' ? reference.palette[attr & 15] : glyph === ' ' ? reference.palette[(attr >> 4) & 7] : '';
        if (color && !samples.has(`${glyph}${color}`)) samples.set(`${glyph}${color}`, { glyph, color, row: y, col: x });
      }));
      assert.ok([...samples.values()].some((s) => s.glyph === '█'), 'the title has full blocks');
      for (const s of samples.values()) {
        const px = Math.floor(box.x + (s.col + 0.5) * (box.width / 80));
        const py = Math.floor(box.y + (s.row + 0.5) * (box.height / 25));
        assert.equal(shot.at(px, py), s.color, `the centre of "${s.glyph}" at ${s.row + 1},${s.col + 1}`);
      }

      if (env.ZANK_WEB_SCREENSHOT) {
        // A picture with the prompt's blinking dots on: one of the first
        // few where every dot's cell holds a pixel of its colour.
        const dots = [];
        reference.rows.forEach((row, y) => row.attrs.forEach((attr, x) => {
          if (attr & 0x80) dots.push({ row: y, col: x, color: reference.palette[attr & 15] });
        }));
        const cellWidth = box.width / 80;
        const cellHeight = box.height / 25;
        const dotsOn = (picture) => dots.every((d) => {
          for (let y = Math.ceil(d.row * cellHeight); y < (d.row + 1) * cellHeight - 1; ++y) {
            for (let x = Math.ceil(d.col * cellWidth); x < (d.col + 1) * cellWidth - 1; ++x) {
              if (picture.at(x, y) === d.color) return true;
            }
          }
          return false;
        });
        const picture = await harness.waitUntil(async () => {
          const png = await page.screenshot({ type: 'png', clip: box });
          return dotsOn(decodePng(png)) ? png : null;
        }, { ms: 10000, what: 'screenshot with the dots on' });
        fs.writeFileSync(env.ZANK_WEB_SCREENSHOT, picture);
      }

      // The screen stays 80x25 in any window: the font follows it.
      const fontBefore = await page.evaluate(() => window.zankWeb.term.options.fontSize);
      for (const size of [{ width: 700, height: 600 }, { width: 1600, height: 500 }]) {
        await page.setViewport({ ...size, deviceScaleFactor: 1 });
        // The page refits on the window's resize event, which comes after the new size.
        // Waited for until the screen fills the new window's narrower side: the
        // font of the window before may still stand for a moment.
        await waitFor(page, `(() => {
          if (window.innerWidth !== ${size.width} || window.innerHeight !== ${size.height}) return false;
          const r = window.zankWeb.term.element.querySelector('.xterm-screen').getBoundingClientRect();
          return r.width <= ${size.width} && r.height <= ${size.height}
            && (r.width >= ${0.85 * size.width} || r.height >= ${0.85 * size.height});
        })()`, 'a font for the new size');
        const fitted = await page.evaluate(() => {
          const { term } = window.zankWeb;
          const r = term.element.querySelector('.xterm-screen').getBoundingClientRect();
          return { cols: term.cols, rows: term.rows, width: r.width, height: r.height, font: term.options.fontSize };
        });
        assert.equal(fitted.cols, 80);
        assert.equal(fitted.rows, 25);
        assert.ok(fitted.width <= size.width && fitted.height <= size.height, JSON.stringify({ size, fitted }));
        // Filling the window's narrower side, near enough.
        assert.ok(fitted.width >= 0.85 * size.width || fitted.height >= 0.85 * size.height, JSON.stringify({ size, fitted }));
        assert.ok(fitted.font < fontBefore, `font ${fitted.font} in ${size.width}x${size.height}, ${fontBefore} at first`);
      }
      await page.setViewport(VIEWPORT);
      await waitFor(page, `window.zankWeb.term.options.fontSize === ${fontBefore}`, 'the first font size again');
      await waitTitle(page);
      assert.equal(await page.evaluate(() => window.zankWeb.contextLost), false);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
      await service.stop();
    }
  });

  it('types a whole application with the PC keys and leaves the program\'s file in the inbox', async (t) => {
    if (!env.ZANK_WEB_PLAN_TOOL) {
      t.skip('the plan tool is built with libtelnet');
      return;
    }
    const plan = harness.readJsonFrom(env.ZANK_WEB_PLAN_TOOL, [SESSION]);
    const service = await serve();
    const page = await openPage(service.url);
    await browser.defaultBrowserContext().overridePermissions(new URL(service.url).origin,
      ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
    try {
      let answer = 0;
      for (const [i, step] of plan.steps.entries()) {
        await waitText(page, step.wait);
        if (step.keys) {
          for (const key of step.keys) await page.keyboard.press(key);
          continue;
        }
        // Where the answer echoes: the next step waits for it there.
        const echo = plan.steps[i + 1].wait;
        if (answer === 0) {
          // A slip taken back with Backspace.
          await page.keyboard.type(`${step.type}x`);
          await waitText(page, { ...echo, text: `${step.type}x` });
          await page.keyboard.press('Backspace');
        } else if (answer === 1) {
          // A wrong answer erased whole with Esc, seen gone before typing
          // on, as a lone Esc is told from a key's sequence by the pause.
          await page.keyboard.type('wrong words');
          await waitText(page, { ...echo, text: 'wrong words' });
          await page.keyboard.press('Escape');
          await waitText(page, { ...echo, text: ' '.repeat('wrong words'.length) });
          await page.keyboard.type(step.type);
        } else if (answer === 4) {
          await paste(page, step.type);
        } else {
          await page.keyboard.type(step.type);
        }
        answer += 1;
      }
      await harness.waitUntil(async () => (await statusShown(page)).startsWith(ARRIVED),
        { what: 'the line that the application arrived' });
      const names = await harness.waitUntil(() => {
        const found = fs.readdirSync(service.inbox);
        return found.length > 0 && found.every((name) => !name.startsWith('.')) ? found : null;
      }, { what: 'the application in the inbox' });
      assert.equal(names.length, 1, names.join(' '));
      assert.match(names[0], new RegExp(`^\\d{8}T\\d{6}Z-[A-Z0-9]{6}-${plan.fileName.replace('.', '\\.')}$`));
      const written = fs.readFileSync(path.join(service.inbox, names[0]));
      const expected = Buffer.from(plan.expectedFile, 'base64');
      assert.equal(written.toString('latin1'), expected.toString('latin1'));
      assert.ok(written.equals(expected));
      assert.equal(await page.evaluate(() => window.zankWeb.contextLost), false);
      assert.deepEqual(page.errors, []);
      assert.deepEqual(await violations(page), []);
      // The session knew the browser by its own address, through nginx.
      const starts = service.sessions.logLines().filter((line) => line.includes('event=start'));
      assert.equal(starts.length, 1, starts.join('\n'));
      assert.match(starts[0], /event=start how=web peer=127\.0\.0\.1 port=- via=web$/);
    } finally {
      await page.close();
      await service.stop();
    }
  });

  it('says the connection ended when it drops mid-form, leaves no file and connects again', async (t) => {
    if (!env.ZANK_WEB_PLAN_TOOL) {
      t.skip('the plan tool is built with libtelnet');
      return;
    }
    const plan = harness.readJsonFrom(env.ZANK_WEB_PLAN_TOOL, [SESSION]);
    const service = await serve();
    const page = await openPage(service.url);
    try {
      const first = plan.steps.findIndex((step) => step.type !== undefined);
      for (const step of plan.steps.slice(0, first)) {
        await waitText(page, step.wait);
        for (const key of step.keys) await page.keyboard.press(key);
      }
      await waitText(page, plan.steps[first].wait);
      const half = plan.steps[first].type.slice(0, 3);
      await page.keyboard.type(half);
      await waitText(page, { ...plan.steps[first + 1].wait, text: half });

      // The browser's connection goes with the nginx worker that holds it;
      // the session behind it ends as a hang-up.
      const sessions = service.sessions.child.pid;
      assert.ok(harness.descendants(sessions).some((p) => p.comm === 'zank-app'), 'no session runs');
      const workers = harness.descendants(service.nginx.child.pid).filter((p) => p.comm === 'nginx');
      assert.equal(workers.length, 1, JSON.stringify(workers));
      process.kill(workers[0].pid, 'SIGKILL');

      await harness.waitUntil(() => !harness.descendants(sessions).some((p) => p.comm === 'zank-app'),
        { what: 'the program ending' });
      await harness.waitUntil(async () => (await statusShown(page)).startsWith(CUT),
        { what: 'the line that the connection ended before the application was sent' });
      assert.match(await statusShown(page), /Connect again/);
      assert.deepEqual(fs.readdirSync(service.inbox), []);

      await page.click('#reconnect');
      await waitTitle(page);
      assert.equal(await statusShown(page), '');
      assert.equal(await page.evaluate(() => document.activeElement === window.zankWeb.term.textarea), true);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
      await service.stop();
    }
  });
});
