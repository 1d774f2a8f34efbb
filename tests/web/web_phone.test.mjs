// The web page on phones, without WebGL and when a connection ends, as an
// applicant meets it: headless Chromium emulating phones with touch on the
// page as `cmake --install` puts it down, in front of the real service.
// Phones apply with the page's own keys and text typed into its text input,
// and the application is held to the telnet tests' file byte for byte.
//
// ctest gives the paths: ZANK_APP_BINARY, ZANK_SCREENSHOTS_TOOL (the title's
// cells), ZANK_WEB_PLAN_TOOL (a whole application and its file) and
// ZANK_BUILD_DIR. ZANK_WEB_PHONE_SCREENSHOT names a PNG to save a phone's
// picture to.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import * as harness from './harness.mjs';
import { cursorPlace, inSight, keepErrors, onTerminal, statusShown, waitFor, waitText } from './page_steps.mjs';
import { decodePng } from './png.mjs';
import { screenDifferences, screenText } from './screen.mjs';

const env = process.env;
const skip = harness.missingTools()
  || (!env.ZANK_APP_BINARY || !env.ZANK_SCREENSHOTS_TOOL || !env.ZANK_BUILD_DIR
    ? 'ZANK_APP_BINARY, ZANK_SCREENSHOTS_TOOL and ZANK_BUILD_DIR are set by ctest' : '');
if (skip && env.ZANK_WEB_PHONE_SCREENSHOT) throw new Error(`no picture of the page on a phone: ${skip}`);
// ctest's word for a whole run skipped (and for nothing else).
if (skip) console.log(`web_phone skipped: ${skip}`);

// The telnet tests' courier, whose home town has an accent to type.
const SESSION = '8';
// A phone held each way, and the page's height with its keyboard open.
const PHONES = [
  { name: 'portrait', width: 390, height: 844, keyboardHeight: 400 },
  { name: 'landscape', width: 844, height: 390, keyboardHeight: 170 },
];
const DESKTOP = { width: 1280, height: 800 };
const WORDS = {
  unreached: 'Could not reach the application service.',
  cut: 'The connection ended before your application was sent; nothing was saved. Connect again to start over.',
  left: 'You left without applying; nothing was sent.',
  arrived: 'Your application arrived. Thank you for applying!',
};
const MIN_CELL_WIDTH = 8;
const NO_PLAN = 'the plan tool is built with libtelnet';
// xterm.js blinks its cursor every 600 ms: this many looks 150 ms apart
// span two whole cycles.
const STEADY_LOOKS = 16;

let puppeteer;
let browser;
// Chromium at its own scale of 2, not the emulation's, which magnifies and
// crops the WebGL canvas.
let dense;
let work;
let webDir;
let plan;
let title;

const serve = async () =>
  harness.startPageService(path.resolve(env.ZANK_APP_BINARY), webDir, fs.mkdtempSync(path.join(work, 'inbox-')));

// Chromium's metrics as a phone's, or as a desktop's without `mobile`; a
// scale of 0 keeps the browser's own.
async function emulate(cdp, { width, height, mobile = true, scale = 1 }) {
  await cdp.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: scale, mobile });
  await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: mobile, maxTouchPoints: mobile ? 5 : 1 });
}

async function openPage(into, url, metrics) {
  const page = keepErrors(await into.newPage());
  page.cdp = await page.createCDPSession();
  await emulate(page.cdp, metrics);
  await page.goto(url, { waitUntil: 'load', timeout: 20000 });
  await page.waitForFunction('window.zankWeb !== undefined', { timeout: 20000 });
  return page;
}

const tapKey = (page, key) => page.tap(`#keys button[data-key="${key}"]`);

// The plan's steps up to its first answer, keyed on the page's own keys.
async function toFirstField(page) {
  const first = plan.steps.findIndex((step) => step.type !== undefined);
  for (const step of plan.steps.slice(0, first)) {
    await waitText(page, step.wait);
    for (const key of step.keys) await tapKey(page, key);
  }
  await waitText(page, plan.steps[first].wait);
  return first;
}

const layoutShown = (page) => page.evaluate(() => {
  const { term } = window.zankWeb;
  const screen = term.element.querySelector('.xterm-screen').getBoundingClientRect();
  const box = document.getElementById('screen').getBoundingClientRect();
  return {
    box: { left: box.left, top: box.top, right: box.right, bottom: box.bottom },
    cols: term.cols,
    rows: term.rows,
    keys: !document.getElementById('keys').hidden,
    hint: !document.getElementById('hint').hidden,
    screen: { left: screen.left, top: screen.top, width: screen.width, height: screen.height },
    viewport: { width: window.innerWidth, height: window.innerHeight },
  };
});

// The page laid out again for a new height, its keys row at the bottom.
const waitResized = (page, height) => waitFor(page, `window.innerHeight === ${height}
  && Math.abs(document.getElementById('keys').getBoundingClientRect().bottom - ${height}) < 1`, `the page ${height} px high`);

// Whether the whole screen is in the box, as large as whole pixels let it
// be: a cell one pixel wider, or taller, would not fit.
function assertFitsWhole({ screen, box }) {
  const why = JSON.stringify({ screen, box });
  assert.ok(inSight(screen, { box, viewport: { width: box.right, height: box.bottom } }), why);
  const wider = (screen.width / 80 + 1) * 80 > box.right - box.left;
  const taller = (screen.height / 25 + 1) * 25 > box.bottom - box.top;
  assert.ok(wider || taller, `the screen could be larger: ${why}`);
}

// The cursor's cell readable and in sight, with `label` (on the cursor's
// row) as well where the two fit side by side.
async function assertCursorInSight(page, label = '') {
  const place = await cursorPlace(page);
  const why = JSON.stringify(place);
  assert.ok(place.cell.width >= MIN_CELL_WIDTH, `a cell of ${place.cell.width} px: ${why}`);
  assert.ok(inSight(place.cell, place), `the cursor's cell out of sight: ${why}`);
  if (!label) return;
  const line = (await page.evaluate(onTerminal(screenText))).split('\n')[place.row];
  const col = Array.from(line).join('').indexOf(label);
  assert.ok(col >= 0 && col < place.col, `no "${label}" left of the cursor in "${line}"`);
  const visibleCols = Math.floor((place.box.right - place.box.left) / place.cell.width);
  if (place.col + 2 - col > visibleCols) return;
  const labelCells = { ...place.cell, left: place.cell.left - (place.col - col) * place.cell.width, width: label.length * place.cell.width };
  assert.ok(inSight(labelCells, place), `"${label}" out of sight: ${why}`);
}

// A picture of the cursor's cell, for telling a blink from a steady cursor.
async function cursorLook(page) {
  const { cell } = await cursorPlace(page);
  return (await page.screenshot({ type: 'png', encoding: 'base64',
    clip: { x: cell.left, y: cell.top, width: cell.width, height: cell.height } }));
}

async function assertCursorBlinks(page) {
  const first = await cursorLook(page);
  await harness.waitUntil(async () => (await cursorLook(page)) !== first, { ms: 5000, what: 'the cursor blinking', every: 100 });
}

// Two blink cycles of looks, the terminal focused as when it blinked.
async function assertCursorSteady(page) {
  assert.equal(await page.evaluate(() => window.zankWeb.term.options.cursorBlink), false);
  await page.evaluate(() => window.zankWeb.term.focus());
  const first = await cursorLook(page);
  for (let look = 0; look < STEADY_LOOKS; ++look) {
    await new Promise((resolve) => setTimeout(resolve, 150));
    assert.equal(await cursorLook(page), first, `the cursor changed at look ${look + 1}`);
  }
}

async function waitWords(page, words) {
  await harness.waitUntil(async () => (await statusShown(page)).startsWith(words),
    { what: `the words "${words}"` });
  assert.equal(await statusShown(page), `${words} Connect again`);
}

async function waitTitle(page) {
  await page.evaluate((cells) => { window.zankReference = cells; }, title);
  await waitFor(page, `(${screenDifferences})(window.zankWeb.term, window.zankReference).count === 0`,
    'the title cell for cell');
}

async function inboxFile(service) {
  const names = await harness.waitUntil(() => {
    const found = fs.readdirSync(service.inbox);
    return found.length > 0 && found.every((name) => !name.startsWith('.')) ? found : null;
  }, { what: 'the application in the inbox' });
  assert.equal(names.length, 1, names.join(' '));
  return fs.readFileSync(path.join(service.inbox, names[0]));
}

describe('the web page on phones and when connections end', { skip: skip || false }, () => {
  before(async () => {
    puppeteer = harness.buildPackage(env.ZANK_BUILD_DIR, 'puppeteer-core').default;
    work = harness.temporaryDirectory('zank-web-phone');
    webDir = harness.installPage(env.ZANK_BUILD_DIR, path.join(work, 'prefix'));
    plan = env.ZANK_WEB_PLAN_TOOL ? harness.readJsonFrom(env.ZANK_WEB_PLAN_TOOL, [SESSION]) : null;
    title = harness.readJsonFrom(env.ZANK_SCREENSHOTS_TOOL, ['--cells', 'title']);
    browser = await harness.launchBrowser(puppeteer, path.join(work, 'profile'));
    dense = await harness.launchBrowserWith(puppeteer, path.join(work, 'profile-dense'),
      { args: ['--force-device-scale-factor=2'], defaultViewport: null });
  });

  after(async () => {
    await browser?.close();
    await dense?.close();
    if (work) fs.rmSync(work, { recursive: true, force: true });
  });

  for (const phone of PHONES) {
    it(`takes a whole application on a phone held ${phone.name}, from the page's keys and typed text`, async (t) => {
      if (!plan) return t.skip(NO_PLAN);
      const service = await serve();
      const page = await openPage(browser, service.url, phone);
      try {
        // The keyboard shut: the whole screen across the phone's width, the
        // page's keys under it, the hint to turn the phone when upright.
        await waitTitle(page);
        const shut = await layoutShown(page);
        const why = JSON.stringify(shut);
        assert.equal(shut.cols, 80);
        assert.equal(shut.rows, 25);
        assert.equal(shut.keys, true, why);
        assert.equal(shut.hint, phone.name === 'portrait', why);
        assertFitsWhole(shut);
        if (phone.name === 'portrait') assert.equal(shut.box.right - shut.box.left, phone.width, why);

        let keyboard = false;
        for (const step of plan.steps) {
          await waitText(page, step.wait);
          if (keyboard) await assertCursorInSight(page);
          if (step.keys) {
            for (const key of step.keys) await tapKey(page, key);
            continue;
          }
          if (!keyboard) {
            // A tap on the screen brings the phone's keyboard up.
            await page.tap('#screen');
            await emulate(page.cdp, { ...phone, height: phone.keyboardHeight });
            await waitResized(page, phone.keyboardHeight);
            await assertCursorInSight(page, step.wait.text);
            assert.equal((await layoutShown(page)).cols, 80);
            keyboard = true;
          }
          // The phone's keyboard commits its words as text, not as keys.
          await page.keyboard.sendCharacter(step.type);
        }
        await waitWords(page, WORDS.arrived);
        assert.equal(await page.evaluate(() => window.zankWeb.term.options.cursorBlink), false);
        const written = await inboxFile(service);
        const expected = Buffer.from(plan.expectedFile, 'base64');
        assert.equal(written.toString('latin1'), expected.toString('latin1'));
        assert.ok(written.equals(expected));
        assert.deepEqual(page.errors, []);
      } finally {
        await page.close();
        await service.stop();
      }
    });
  }

  it('sends from each of the page\'s keys the bytes the keyboard\'s key sends', async (t) => {
    if (!plan) return t.skip(NO_PLAN);
    const service = await serve();
    const page = await openPage(browser, service.url, PHONES[0]);
    const sent = [];
    page.cdp.on('Network.webSocketFrameSent', ({ response }) => {
      sent.push(Buffer.from(response.payloadData, response.opcode === 2 ? 'base64' : 'utf8').toString('hex'));
    });
    await page.cdp.send('Network.enable');
    // Each key's telnet bytes: Enter is CR NUL on the wire.
    const keys = [
      ['Escape', '1b'], ['ArrowLeft', '1b5b44'], ['ArrowUp', '1b5b41'], ['ArrowDown', '1b5b42'],
      ['ArrowRight', '1b5b43'], ['Backspace', '7f'], ['Enter', '0d00'],
    ];
    const frame = async (press, what) => {
      sent.length = 0;
      await press();
      return harness.waitUntil(() => sent[0], { ms: 5000, what });
    };
    try {
      await toFirstField(page);
      assert.equal(await page.evaluate(() => window.zankWeb.term.modes.applicationCursorKeysMode), false);
      for (const [key, wire] of keys) {
        const typed = await frame(() => page.keyboard.press(key), `the frame of the key ${key}`);
        const tapped = await frame(() => tapKey(page, key), `the frame of the page's key ${key}`);
        assert.equal(tapped, typed, key);
        assert.equal(tapped, wire, key);
      }
      // The taps left the focus, and the phone's keyboard, where it was.
      assert.equal(await page.evaluate(() => document.activeElement === window.zankWeb.term.textarea), true);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
      await service.stop();
    }
  });

  it('zooms to the cursor on a phone of twice the pixel density with its keyboard open', async (t) => {
    if (!plan) return t.skip(NO_PLAN);
    const service = await serve();
    const [portrait] = PHONES;
    const page = await openPage(dense, service.url, { ...portrait, scale: 0 });
    try {
      assert.equal(await page.evaluate(() => window.devicePixelRatio), 2);
      const first = await toFirstField(page);
      await page.tap('#screen');
      await emulate(page.cdp, { ...portrait, height: portrait.keyboardHeight, scale: 0 });
      await waitResized(page, portrait.keyboardHeight);
      assert.equal(await page.evaluate(() => window.devicePixelRatio), 2);
      await waitFor(page, 'window.zankWeb.renderer === "webgl"', 'the WebGL renderer');
      await assertCursorInSight(page, plan.steps[first].wait.text);
      // Typed on, the screen pans with the cursor.
      const typed = 'a long answer typed to the end of the field';
      await page.keyboard.sendCharacter(typed);
      await waitText(page, { ...plan.steps[first + 1].wait, text: typed });
      await assertCursorInSight(page);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
      await service.stop();
    }
  });

  it('shows the whole screen and the page\'s keys on a phone turned sideways, at twice the density', async () => {
    const service = await serve();
    const [, landscape] = PHONES;
    const page = await openPage(dense, service.url, { ...landscape, scale: 0 });
    try {
      assert.equal(await page.evaluate(() => window.devicePixelRatio), 2);
      await waitFor(page, 'window.zankWeb.renderer === "webgl"', 'the WebGL renderer');
      await waitTitle(page);
      const shown = await layoutShown(page);
      assertFitsWhole(shown);
      assert.equal(shown.keys, true);
      assert.equal(shown.hint, false);
      if (env.ZANK_WEB_PHONE_SCREENSHOT) {
        // With the key prompt's blinking dots on.
        await waitFor(page, `(${screenDifferences})(window.zankWeb.term, window.zankReference).blinkingHidden === 0`,
          'the key prompt\'s dots on');
        fs.writeFileSync(env.ZANK_WEB_PHONE_SCREENSHOT, await page.screenshot({ type: 'png' }));
      }
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
      await service.stop();
    }
  });

  // How a connection ends, what the page says then, and whether a session
  // was left running.
  const endings = [
    {
      name: 'dropped mid-form',
      words: WORDS.cut,
      async end(page, service) {
        const first = await toFirstField(page);
        const half = plan.steps[first].type.slice(0, 3);
        await page.keyboard.sendCharacter(half);
        await waitText(page, { ...plan.steps[first + 1].wait, text: half });
        await assertCursorBlinks(page);
        assert.ok(harness.dropConnections(service.url) > 0, 'no connection to drop');
      },
      cursor: true,
    },
    {
      name: 'left from the main menu',
      words: WORDS.left,
      async end(page) {
        const [toMenu, toStart] = plan.steps;
        await waitText(page, toMenu.wait);
        await tapKey(page, 'Enter');
        await waitText(page, toStart.wait);
        await tapKey(page, 'ArrowRight');
        await tapKey(page, 'ArrowRight');
        await waitText(page, { text: 'eXiT PReMaTuReLY', row: 18, col: 0 });
        await tapKey(page, 'Enter');
        await waitText(page, { text: 'C ∙ R ∙ e ∙ D ∙ i ∙ T ∙ Z', row: 2, col: 0 });
      },
    },
    {
      name: 'the service gone',
      words: WORDS.unreached,
      async end(page, service) {
        await waitTitle(page);
        // The WebGL renderer's script is fetched after the first frame:
        // fetched, before the service goes, so the only error is the socket's.
        await harness.waitUntil(() => page.evaluate(() => window.zankWeb.renderer === 'webgl' || !!window.zankWeb.webglError),
          { what: 'the WebGL renderer loaded' });
        await service.stop();
        await waitWords(page, WORDS.cut);
        await page.tap('#reconnect');
      },
    },
  ];
  for (const ending of endings) {
    it(`says what came of the application when the connection ends: ${ending.name}`, async (t) => {
      if (!plan) return t.skip(NO_PLAN);
      if (ending.name === 'dropped mid-form' && process.getuid?.() !== 0) return t.skip('ss -K drops connections as root only');
      const service = await serve();
      const page = await openPage(browser, service.url, PHONES[0]);
      try {
        await ending.end(page, service);
        await waitWords(page, ending.words);
        await harness.waitUntil(() => service.programs().length === 0, { what: 'the session ending' });
        assert.deepEqual(fs.readdirSync(service.inbox), []);
        if (ending.cursor) await assertCursorSteady(page);
        else assert.equal(await page.evaluate(() => window.zankWeb.term.options.cursorBlink), false);
        // Only the refused connection's own error, where the service is gone.
        assert.deepEqual(page.errors.filter((e) => !/WebSocket/.test(e)), []);
      } finally {
        await page.close();
        await service.stop();
      }
    });
  }

  it('draws the first frame before it loads the WebGL renderer, and shows no page keys on a desktop', async () => {
    const service = await serve();
    const page = await openPage(browser, service.url, { ...DESKTOP, mobile: false });
    try {
      await waitFor(page, 'window.zankWeb.renderer === "webgl"', 'the WebGL renderer');
      const load = await page.evaluate(() => ({
        firstFrame: window.zankWeb.firstFrame,
        addon: performance.getEntriesByName(new URL('addon-webgl.js', window.location.href).href)
          .map((entry) => entry.startTime),
        xterm: performance.getEntriesByName(new URL('xterm.js', window.location.href).href)
          .map((entry) => entry.responseEnd),
      }));
      assert.equal(load.firstFrame?.renderer, 'dom', JSON.stringify(load));
      assert.equal(load.addon.length, 1, JSON.stringify(load));
      assert.ok(load.addon[0] >= load.firstFrame.at, `the addon asked for before the first frame: ${JSON.stringify(load)}`);
      assert.ok(load.xterm[0] <= load.firstFrame.at, JSON.stringify(load));
      await waitTitle(page);
      const shown = await layoutShown(page);
      assert.equal(shown.keys, false);
      assert.equal(shown.hint, false);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
      await service.stop();
    }
  });

  for (const scale of [1, 2]) {
    it(`draws solid blocks without seams when WebGL is missing, at device scale ${scale}`, async () => {
      const plain = await harness.launchBrowserWith(puppeteer, path.join(work, `profile-plain-${scale}`), {
        args: ['--disable-webgl', '--disable-3d-apis', `--force-device-scale-factor=${scale}`],
        defaultViewport: null,
      });
      const service = await serve();
      try {
        const page = await openPage(plain, service.url, { ...DESKTOP, mobile: false, scale: 0 });
        assert.equal(await page.evaluate(() => window.devicePixelRatio), scale);
        await waitFor(page, 'window.zankWeb.webglError !== undefined', 'the WebGL renderer refused');
        assert.equal(await page.evaluate(() => window.zankWeb.renderer), 'dom');
        await waitTitle(page);
        const screen = (await layoutShown(page)).screen;
        const shot = decodePng(await page.screenshot({ type: 'png' }));
        assert.equal(shot.width, DESKTOP.width * scale);
        const seams = solidPairs(title).map((pair) => pairColors(shot, screen, scale, pair))
          .filter((found) => found.colors.size > 1);
        assert.deepEqual(seams.slice(0, 5).map((s) => ({ ...s, colors: [...s.colors] })), []);
        assert.deepEqual(page.errors, []);
      } finally {
        await plain.close();
        await service.stop();
      }
    });
  }
});

// Side by side and one above the other, the title's full blocks of one
// colour: between the two of each pair no other colour may show.
function solidPairs(cells) {
  const solid = (row, col) => {
    const glyph = Array.from(cells.rows[row]?.text ?? '')[col];
    return glyph === '█' ? cells.palette[cells.rows[row].attrs[col] & 15] : '';
  };
  const pairs = [];
  for (let row = 0; row < cells.rows.length; ++row) {
    for (let col = 0; col < 80; ++col) {
      const color = solid(row, col);
      if (!color) continue;
      if (solid(row, col + 1) === color) pairs.push({ row, col, rows: 1, cols: 2, color });
      if (solid(row + 1, col) === color) pairs.push({ row, col, rows: 2, cols: 1, color });
    }
  }
  assert.ok(pairs.length > 100, `only ${pairs.length} pairs of blocks on the title`);
  return pairs;
}

// The colours of the device pixels wholly inside a pair of cells.
function pairColors(shot, screen, scale, { row, col, rows, cols, color }) {
  const cellWidth = screen.width / 80;
  const cellHeight = screen.height / 25;
  const left = Math.ceil((screen.left + col * cellWidth) * scale);
  const right = Math.floor((screen.left + (col + cols) * cellWidth) * scale);
  const top = Math.ceil((screen.top + row * cellHeight) * scale);
  const bottom = Math.floor((screen.top + (row + rows) * cellHeight) * scale);
  const colors = new Set([color]);
  for (let y = top; y < bottom; ++y) {
    for (let x = left; x < right; ++x) colors.add(shot.at(x, y));
  }
  return { row: row + 1, col: col + 1, rows, cols, colors };
}
