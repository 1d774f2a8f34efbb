// The web page's terminal: xterm.js as an 80x25 PC colour text screen,
// its bytes in the messages of a WebSocket that nginx proxies to zank-app
// --web, spoken as telnet by our own client.
import { BlockCells } from './block_cells.mjs';
import { ScreenView } from './screen_view.mjs';
import { SessionWords } from './session_words.mjs';
import { TelnetClient } from './telnet.mjs';
import { attachTouchKeys, isTouchDevice } from './touch_keys.mjs';

const COLS = 80;
const ROWS = 25;
// zank-app judges a client by the type it tells: UTF-8, 24-bit colour (the
// "-direct" of a terminfo name) and a terminal the program blinks for, as
// xterm.js does not blink.
const TERMINAL_TYPE = 'zank-web-direct';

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
  // When the first frame from the program was drawn, and by which renderer.
  firstFrame: null,
  socket: null,
  telnet: null,
  connect,
};
window.zankWeb = page;

term.open(screenBox);
const view = new ScreenView({ term, box: screenBox, hint: document.getElementById('hint'), touch: isTouchDevice });
page.view = view;
const words = new SessionWords(term);
let blockCells = new BlockCells(term);
attachTouchKeys(term, document.getElementById('keys'));

// The WebGL renderer once the DOM renderer has drawn the program's first
// frame: that frame waits for xterm.js alone, not for the addon's script.
function loadWebgl() {
  const script = document.createElement('script');
  script.src = 'addon-webgl.js';
  script.addEventListener('load', () => {
    try {
      const webgl = new WebglAddon.WebglAddon();
      webgl.onContextLoss(() => {
        // xterm.js falls back to its DOM renderer, which draws no custom glyphs.
        page.contextLost = true;
        page.renderer = 'dom';
        webgl.dispose();
        blockCells = new BlockCells(term);
      });
      term.loadAddon(webgl);
      blockCells.dispose();
      page.renderer = 'webgl';
      view.layout();
    } catch (error) {
      page.webglError = String(error);
      console.warn('WebGL is not available; the DOM renderer draws the screen', error);
    }
  });
  document.head.appendChild(script);
}

// The first render after the program's first bytes were parsed.
let firstWrite = true;
function written() {
  if (!firstWrite) return;
  firstWrite = false;
  const rendered = term.onRender(() => {
    rendered.dispose();
    page.firstFrame = { renderer: page.renderer, at: performance.now() };
    loadWebgl();
  });
}

// Ctrl+V is left to the browser, whose paste reaches the terminal as typed
// text; the program has no use for the control byte.
term.attachCustomKeyEventHandler((event) =>
  !(event.ctrlKey && !event.altKey && !event.metaKey && (event.key === 'v' || event.key === 'V')));

term.onData((text) => page.telnet?.sendText(text));

function showEnd() {
  const end = words.ended();
  statusText.textContent = end.text;
  status.className = end.kind;
  status.hidden = false;
  // Nothing more is typed into this screen.
  term.options.cursorBlink = false;
  reconnect.focus();
}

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
  words.reset();
  term.reset();
  term.options.cursorBlink = true;
  view.layout();
  term.focus();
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
    data: (bytes) => term.write(bytes, written),
  });
  page.socket = socket;
  page.telnet = telnet;
  socket.addEventListener('message', (event) => {
    words.heard();
    telnet.receive(new Uint8Array(event.data));
  });
  socket.addEventListener('close', () => {
    if (page.socket !== socket) return;
    page.telnet = null;
    showEnd();
  });
}

reconnect.addEventListener('click', () => connect());
connect();
