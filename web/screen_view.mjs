// Where the 80x25 screen stands in its box: whole and centred, or, while a
// phone's keyboard is open, zoomed to the rows around the cursor and panned
// with it. Only the font size and the screen's place change: the terminal
// keeps its 80 columns and 25 rows, and nothing reflows.

const MIN_FONT_SIZE = 4;
const MAX_FONT_SIZE = 200;
const FONT_STEP = 1 / 16;
// A cell this wide in CSS pixels is read without strain.
const ZOOM_CELL_WIDTH = 8;
// The page lower than this share of its tallest at the same width: an
// on-screen keyboard has taken the rest.
const KEYBOARD_SHARE = 0.75;
// Blanks that end a field's label on its left; the labels' dots blink.
const BLANK = new Set(['', ' ', '·']);

// The column where the label of the cursor's row begins: the text left of
// the field's bracket, back to the first gap of two blanks.
export function labelStart(text, cursorCol) {
  const cells = Array.from(text);
  let col = Math.min(cursorCol, cells.length) - 1;
  const bracket = cells.lastIndexOf('[', col);
  if (bracket >= 0) col = bracket;
  for (let blanks = 0; col >= 0; --col) {
    blanks = BLANK.has(cells[col]) ? blanks + 1 : 0;
    if (blanks === 2) return col + 2;
  }
  return 0;
}

const clamp = (value, low, high) => Math.max(low, Math.min(high, value));

export class ScreenView {
  constructor({ term, box, hint, touch }) {
    this.term = term;
    this.box = box;
    this.hint = hint;
    this.touch = touch;
    this.tallest = new Map();
    this.zoomed = false;
    const layout = () => this.layout();
    window.addEventListener('resize', layout);
    window.visualViewport?.addEventListener('resize', layout);
    new ResizeObserver(layout).observe(box);
    const follow = () => this.zoomed && this.place();
    term.onCursorMove(follow);
    term.onWriteParsed(follow);
  }

  get screen() { return this.term.element.querySelector('.xterm-screen'); }

  cell() {
    const { screen, term } = this;
    return { width: screen.offsetWidth / term.cols, height: screen.offsetHeight / term.rows };
  }

  // The page is as tall as what the viewport shows: an iPhone's keyboard
  // covers the page without resizing it.
  pageHeight() {
    const viewport = window.visualViewport;
    const height = viewport ? Math.min(window.innerHeight, Math.round(viewport.height * viewport.scale)) : window.innerHeight;
    document.documentElement.style.height = `${height}px`;
    return height;
  }

  keyboardOpen(height) {
    const width = window.innerWidth;
    const tallest = Math.max(this.tallest.get(width) ?? 0, height);
    this.tallest.set(width, tallest);
    return this.touch() && height < KEYBOARD_SHARE * tallest;
  }

  layout() {
    const height = this.pageHeight();
    const keyboard = this.keyboardOpen(height);
    this.hint.hidden = !(this.touch() && window.innerHeight > window.innerWidth && !keyboard);
    this.fitWhole();
    this.zoomed = keyboard && this.cell().width < ZOOM_CELL_WIDTH;
    if (this.zoomed) this.zoomIn();
    this.place();
  }

  // The largest font with which the whole screen fits the box, to a
  // sixteenth of a pixel: a cell grows by whole device pixels, at sizes
  // between whole ones too.
  fitWhole() {
    const { term, box, screen } = this;
    const fits = (size) => {
      term.options.fontSize = size;
      return screen.offsetWidth <= box.clientWidth && screen.offsetHeight <= box.clientHeight;
    };
    let low = MIN_FONT_SIZE;
    let high = MAX_FONT_SIZE;
    while (high - low > FONT_STEP) {
      const middle = Math.round((low + high) / 2 / FONT_STEP) * FONT_STEP;
      if (fits(middle)) low = middle;
      else high = middle;
    }
    term.options.fontSize = low;
  }

  // The smallest font whose cells are wide enough to read.
  zoomIn() {
    const { term } = this;
    for (let step = 0; step < 100 && term.options.fontSize < MAX_FONT_SIZE && this.cell().width < ZOOM_CELL_WIDTH; ++step) {
      term.options.fontSize += 1;
    }
  }

  // The first column and row shown while zoomed: the cursor's row amid its
  // neighbours, its label from the left as far as the cursor lets it.
  zoomedOrigin(visibleCols, visibleRows) {
    const buffer = this.term.buffer.active;
    const { cursorX, cursorY } = buffer;
    const text = buffer.getLine(buffer.viewportY + cursorY)?.translateToString(false) ?? '';
    let col = Math.max(0, labelStart(text, cursorX) - 1);
    // The cursor's cell and the one after it stay in sight.
    if (cursorX + 2 > col + visibleCols) col = cursorX + 2 - visibleCols;
    const row = cursorY - Math.floor((visibleRows - 1) / 2);
    return {
      col: clamp(col, 0, this.term.cols - visibleCols),
      row: clamp(row, 0, this.term.rows - visibleRows),
    };
  }

  // The screen moved, on whole device pixels so no cell edge falls between two.
  place() {
    const { term, box } = this;
    const cell = this.cell();
    const width = cell.width * term.cols;
    const height = cell.height * term.rows;
    let x = (box.clientWidth - width) / 2;
    let y = (box.clientHeight - height) / 2;
    if (this.zoomed) {
      const visibleCols = Math.floor(box.clientWidth / cell.width);
      const visibleRows = Math.max(1, Math.floor(box.clientHeight / cell.height));
      const origin = this.zoomedOrigin(visibleCols, visibleRows);
      if (visibleCols < term.cols) x = -origin.col * cell.width;
      if (visibleRows < term.rows) y = -origin.row * cell.height;
    }
    const ratio = window.devicePixelRatio || 1;
    const snap = (value) => Math.round(value * ratio) / ratio;
    term.element.style.transform = `translate(${snap(x)}px, ${snap(y)}px)`;
  }
}
