// Steps the page's tests take in the browser: reading its terminal with
// screen.mjs's functions, waiting for what it shows, every wait bounded.
import { screenText, textShown } from './screen.mjs';

// The page's script errors, console errors and failed requests, kept in
// `page.errors` for a test to find none.
export function keepErrors(page) {
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') page.errors.push(message.text());
  });
  page.on('response', (response) => {
    if (response.status() >= 400) page.errors.push(`${response.status()} for ${response.url()}`);
  });
  return page;
}

// Runs one of screen.mjs's functions on the page's terminal.
export function onTerminal(fn, ...args) {
  return `(${fn})(window.zankWeb.term${args.map((a) => `, ${JSON.stringify(a)}`).join('')})`;
}

export async function waitFor(page, expression, what, ms = 20000) {
  try {
    await page.waitForFunction(expression, { timeout: ms, polling: 20 });
  } catch {
    const shown = await page.evaluate(onTerminal(screenText)).catch(() => '(no page)');
    throw new Error(`no ${what} within ${ms} ms:\n${shown}`);
  }
}

export const waitText = (page, target) =>
  waitFor(page, onTerminal(textShown, target), `"${target.text}" at ${target.row},${target.col}`);

// The line under the screen, '' while it is hidden.
export const statusShown = (page) => page.evaluate(() => {
  const status = document.getElementById('status');
  return status.hidden ? '' : status.textContent.replace(/\s+/g, ' ').trim();
});

// Where the cursor's cell is on the page, in CSS pixels, beside the box the
// screen is seen through.
export const cursorPlace = (page) => page.evaluate(() => {
  const { term } = window.zankWeb;
  const screen = term.element.querySelector('.xterm-screen').getBoundingClientRect();
  const box = document.getElementById('screen').getBoundingClientRect();
  const width = screen.width / term.cols;
  const height = screen.height / term.rows;
  const { cursorX, cursorY } = term.buffer.active;
  const rect = (r) => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });
  return {
    col: cursorX,
    row: cursorY,
    cell: { left: screen.left + cursorX * width, top: screen.top + cursorY * height, width, height },
    screen: rect(screen),
    box: rect(box),
    viewport: { width: window.innerWidth, height: window.visualViewport.height },
  };
});

// Whether a rectangle of the page lies inside the screen's box and the viewport.
export function inSight({ left, top, width, height }, { box, viewport }) {
  const right = left + width;
  const bottom = top + height;
  return left >= Math.max(0, box.left) - 0.5 && top >= Math.max(0, box.top) - 0.5
    && right <= Math.min(viewport.width, box.right) + 0.5 && bottom <= Math.min(viewport.height, box.bottom) + 0.5;
}
