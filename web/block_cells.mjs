// Full and half blocks for xterm.js's DOM renderer, which draws them from
// the font, each cell's edges blended with its neighbour's into faint
// seams. A canvas over the text fills those cells to whole device pixels
// instead, edge to edge, as the WebGL renderer's own glyphs do; it is there
// only while the DOM renderer draws.

// Each block as the parts of its cell in the foreground colour and in the
// background colour: [left, top, right, bottom], fractions of the cell.
const BLOCKS = new Map([
  ['█', { fg: [0, 0, 1, 1] }],
  ['▀', { fg: [0, 0, 1, 0.5], bg: [0, 0.5, 1, 1] }],
  ['▄', { fg: [0, 0.5, 1, 1], bg: [0, 0, 1, 0.5] }],
  ['▌', { fg: [0, 0, 0.5, 1], bg: [0.5, 0, 1, 1] }],
  ['▐', { fg: [0.5, 0, 1, 1], bg: [0, 0, 0.5, 1] }],
]);

const ANSI_NAMES = ['black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white'];
const hex = (value) => `#${value.toString(16).padStart(6, '0')}`;

// A colour of the 256-colour palette beyond the theme's 16.
function paletteColor(index) {
  if (index >= 232) return hex(0x010101 * (8 + 10 * (index - 232)));
  const level = (n) => (n === 0 ? 0 : 55 + 40 * n);
  const n = index - 16;
  return hex((level(Math.floor(n / 36)) << 16) | (level(Math.floor(n / 6) % 6) << 8) | level(n % 6));
}

function themeColor(theme, index) {
  if (index >= 16) return paletteColor(index);
  const name = ANSI_NAMES[index % 8];
  return index < 8 ? theme[name] : theme[`bright${name[0].toUpperCase()}${name.slice(1)}`];
}

function cellColor(cell, foreground, theme) {
  const fg = cell.isInverse() ? !foreground : foreground;
  if (fg ? cell.isFgRGB() : cell.isBgRGB()) return hex(fg ? cell.getFgColor() : cell.getBgColor());
  if (fg ? cell.isFgPalette() : cell.isBgPalette()) return themeColor(theme, fg ? cell.getFgColor() : cell.getBgColor());
  return fg ? theme.foreground : theme.background;
}

export class BlockCells {
  constructor(term) {
    this.term = term;
    this.screen = term.element.querySelector('.xterm-screen');
    this.canvas = document.createElement('canvas');
    this.canvas.className = 'zank-block-cells';
    Object.assign(this.canvas.style, { position: 'absolute', left: '0', top: '0', zIndex: '1', pointerEvents: 'none' });
    this.screen.appendChild(this.canvas);
    this.rendered = term.onRender(({ start, end }) => this.draw(start, end));
    this.draw(0, term.rows - 1);
  }

  dispose() {
    this.rendered.dispose();
    this.canvas.remove();
  }

  // The canvas as large as the screen in device pixels; a new size draws
  // every row.
  fitCanvas() {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.round(this.screen.offsetWidth * ratio);
    const height = Math.round(this.screen.offsetHeight * ratio);
    if (this.canvas.width === width && this.canvas.height === height) return false;
    this.canvas.width = width;
    this.canvas.height = height;
    this.canvas.style.width = `${this.screen.offsetWidth}px`;
    this.canvas.style.height = `${this.screen.offsetHeight}px`;
    return true;
  }

  draw(start, end) {
    const { term, canvas } = this;
    if (this.fitCanvas()) [start, end] = [0, term.rows - 1];
    const context = canvas.getContext('2d');
    const cellWidth = canvas.width / term.cols;
    const cellHeight = canvas.height / term.rows;
    const edgeX = (col) => Math.round(col * cellWidth);
    const edgeY = (row) => Math.round(row * cellHeight);
    context.clearRect(0, edgeY(start), canvas.width, edgeY(end + 1) - edgeY(start));
    const buffer = term.buffer.active;
    const theme = term.options.theme ?? {};
    const fill = (col, row, [left, top, right, bottom], color) => {
      context.fillStyle = color;
      const x = edgeX(col + left);
      const y = edgeY(row + top);
      context.fillRect(x, y, edgeX(col + right) - x, edgeY(row + bottom) - y);
    };
    let cell;
    for (let row = start; row <= end; ++row) {
      const line = buffer.getLine(buffer.viewportY + row);
      for (let col = 0; line && col < term.cols; ++col) {
        cell = line.getCell(col, cell);
        const block = BLOCKS.get(cell?.getChars());
        // The DOM renderer draws the cursor into its cell: left to it.
        if (!block || (row === buffer.cursorY && col === buffer.cursorX)) continue;
        fill(col, row, block.fg, cellColor(cell, true, theme));
        if (block.bg) fill(col, row, block.bg, cellColor(cell, false, theme));
      }
    }
  }
}
