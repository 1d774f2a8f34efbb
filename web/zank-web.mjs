// The web page's terminal: xterm.js as an 80x25 PC colour text screen,
// its bytes in the messages of a WebSocket that nginx proxies to zank-app
// --web, spoken as telnet by our own client.
import { TelnetClient } from './telnet.mjs';

const COLS = 80;
const ROWS = 25;
// zank-app judges a client by the type it tells: UTF-8, 24-bit colour (the
// "-direct" of a terminfo name) and a terminal the program blinks for, as
// xterm.js does not blink.
const TERMINAL_TYPE = 'zank-web-direct';
const MIN_FONT_SIZE = 4;

// The PC's 16 colours in its own order, the 24-bit values zank-app's
// renderer sends (src/terminal/renderer.cpp).
const PC_PALETTE = [
  '#000000', '#0000AA', '#00AA00', '#00AAAA', '#AA0000', '#AA00AA', '#AA5500', '#AAAAAA',
  '#555555', '#5555FF', '#55FF55', '#55FFFF', '#FF5555', '#FF55FF', '#FFFF55', '#FFFFFF',
];
// The ANSI colour each of the PC's first eight is: the PC's 1 is blue,
// ANSI's 1 red.
const ANSI_OF = [0, 4, 2, 6, 1, 5, 3, 7];
const ANSI_NAMES = ['black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white'];

function vgaTheme() {
  const theme = {
    foreground: PC_PALETTE[7],
    background: PC_PALETTE[0],
    cursor: PC_PALETTE[7],
    cursorAccent: PC_PALETTE[0],
    selectionBackground: PC_PALETTE[7],
    selectionForeground: PC_PALETTE[0],
  };
  for (let pc = 0; pc < 8; ++pc) {
    const name = ANSI_NAMES[ANSI_OF[pc]];
    theme[name] = PC_PALETTE[pc];
    theme[`bright${name[0].toUpperCase()}${name.slice(1)}`] = PC_PALETTE[pc + 8];
  }
  return theme;
}

const screenBox = document.getElementById('screen');
const status = document.getElementById('status');
const statusText = document.getElementById('status-text');
const reconnect = document.getElementById('reconnect');

const term = new Terminal({
  cols: COLS,
  rows: ROWS,
  scrollback: 0,
  // Blocks, shades and lines drawn by the renderer, cell-filling as the
  // PC's are; the font draws only letters and symbols.
  customGlyphs: true,
  fontFamily: '"DejaVu Sans Mono", "Liberation Mono", "Courier New", monospace',
  fontSize: 16,
  lineHeight: 1,
  letterSpacing: 0,
  // The PC's text cursor: a blinking underline, where the program shows it.
  cursorStyle: 'underline',
  cursorInactiveStyle: 'underline',
  cursorBlink: true,
  drawBoldTextInBrightColors: false,
  minimumContrastRatio: 1,
  theme: vgaTheme(),
});

// What the tests and the curious read from the console.
const page = {
  term,
  renderer: 'dom',
  contextLost: false,
  socket: null,
  telnet: null,
  connect,
};
window.zankWeb = page;

term.open(screenBox);
try {
  const webgl = new WebglAddon.WebglAddon();
  webgl.onContextLoss(() => {
    // xterm.js falls back to its DOM renderer, which draws no custom glyphs.
    page.contextLost = true;
    page.renderer = 'dom';
    webgl.dispose();
  });
  term.loadAddon(webgl);
  page.renderer = 'webgl';
} catch (error) {
  console.warn('WebGL is not available; the DOM renderer draws blocks and lines from the font', error);
}

// Ctrl+V is left to the browser, whose paste reaches the terminal as typed
// text; the program has no use for the control byte.
term.attachCustomKeyEventHandler((event) =>
  !(event.ctrlKey && !event.altKey && !event.metaKey && (event.key === 'v' || event.key === 'V')));

// The largest font with which the whole 80x25 screen fits the window.
function fit() {
  const box = screenBox.getBoundingClientRect();
  const screen = term.element.querySelector('.xterm-screen');
  const fits = (size) => {
    term.options.fontSize = size;
    const shown = screen.getBoundingClientRect();
    return shown.width <= box.width && shown.height <= box.height;
  };
  let size = term.options.fontSize;
  const shown = screen.getBoundingClientRect();
  if (shown.width > 0 && shown.height > 0) {
    size = Math.floor(size * Math.min(box.width / shown.width, box.height / shown.height));
  }
  size = Math.max(MIN_FONT_SIZE, size);
  // The cell grows with the font in whole pixels, so the guess may be a
  // little off either way.
  for (let step = 0; step < 50 && fits(size + 1); ++step) size += 1;
  for (let step = 0; step < 50 && size > MIN_FONT_SIZE && !fits(size); ++step) size -= 1;
  term.options.fontSize = size;
}
window.addEventListener('resize', fit);

term.onData((text) => page.telnet?.sendText(text));

// nginx's location for the web door, beside the page.
function socketUrl() {
  const url = new URL('socket', window.location.href);
  url.protocol = window.location.protocol === 'https:' ? 'wss:' : 'ws:';
  url.search = '';
  url.hash = '';
  return url;
}

function connect() {
  status.hidden = true;
  term.reset();
  fit();
  term.focus();
  let opened = false;
  // The program sends binary messages; "binary" is the subprotocol it names.
  const socket = new WebSocket(socketUrl(), ['binary']);
  socket.binaryType = 'arraybuffer';
  const telnet = new TelnetClient({
    terminalType: TERMINAL_TYPE,
    cols: COLS,
    rows: ROWS,
    send: (bytes) => {
      if (socket.readyState === WebSocket.OPEN) socket.send(bytes);
    },
    data: (bytes) => term.write(bytes),
  });
  page.socket = socket;
  page.telnet = telnet;
  socket.addEventListener('open', () => {
    opened = true;
  });
  socket.addEventListener('message', (event) => telnet.receive(new Uint8Array(event.data)));
  socket.addEventListener('close', () => {
    if (page.socket !== socket) return;
    page.telnet = null;
    statusText.textContent = opened ? 'The connection has ended.' : 'No connection could be made.';
    status.hidden = false;
    fit();
    reconnect.focus();
  });
}

reconnect.addEventListener('click', () => connect());
connect();
