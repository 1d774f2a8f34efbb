// The keys a phone's keyboard lacks, in a row under the screen on touch
// devices: each goes in through xterm.js's input as its key would, so the
// telnet client sends it as it sends a typed key.

const CURSOR_FINAL = { ArrowUp: 'A', ArrowDown: 'B', ArrowRight: 'C', ArrowLeft: 'D' };
const PLAIN = { Escape: '\x1b', Backspace: '\x7f', Enter: '\r' };

// What xterm.js sends for `key`: the arrows as ESC [ x, or ESC O x while
// the program has asked for application cursor keys.
export function keyBytes(key, applicationCursor) {
  if (key in PLAIN) return PLAIN[key];
  if (key in CURSOR_FINAL) return `\x1b${applicationCursor ? 'O' : '['}${CURSOR_FINAL[key]}`;
  throw new Error(`no key ${key}`);
}

export function isTouchDevice() {
  return window.matchMedia('(pointer: coarse)').matches || navigator.maxTouchPoints > 0;
}

export function attachTouchKeys(term, row) {
  const show = () => { row.hidden = !isTouchDevice(); };
  window.matchMedia('(pointer: coarse)').addEventListener('change', show);
  show();
  for (const button of row.querySelectorAll('button[data-key]')) {
    // The focus stays in the terminal, and with it the phone's keyboard.
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', () =>
      term.input(keyBytes(button.dataset.key, term.modes.applicationCursorKeysMode), true));
  }
}
