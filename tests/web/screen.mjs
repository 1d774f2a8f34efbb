// Reading an xterm.js terminal's buffer against zank-app's own cell model.
// Each function stands alone (no outer names), so puppeteer can run it
// inside the page as well as node on a headless terminal.

// Where the terminal differs from `reference` (zank-screenshots --cells):
// a glyph must be its UTF-8 form in its foreground and background, as the
// renderer sends them in 24-bit colour; a blank (space, NUL, 0xFF) shows
// only its background. The program blinks for this terminal, so a blinking
// glyph may be shown or blank, and no cell carries the blink attribute.
export function screenDifferences(term, reference, limit = 12) {
  const isBlank = (ch) => ch === '' || ch === ' ' || ch === '\u00a0';
  const colorOf = (cell, foreground) => {
    const rgb = foreground ? cell.isFgRGB() : cell.isBgRGB();
    const palette = foreground ? cell.isFgPalette() : cell.isBgPalette();
    const value = foreground ? cell.getFgColor() : cell.getBgColor();
    if (rgb) return `#${value.toString(16).padStart(6, '0').toUpperCase()}`;
    return palette ? `palette ${value}` : 'default';
  };
  const buffer = term.buffer.active;
  const differences = [];
  let blinkingShown = 0;
  let blinkingHidden = 0;
  reference.rows.forEach((row, y) => {
    const line = buffer.getLine(buffer.viewportY + y);
    const glyphs = Array.from(row.text);
    glyphs.forEach((glyph, x) => {
      const attr = row.attrs[x];
      const want = { glyph, fg: reference.palette[attr & 15], bg: reference.palette[(attr >> 4) & 7] };
      const cell = line?.getCell(x);
      const got = cell
        ? { glyph: cell.getChars(), fg: colorOf(cell, true), bg: colorOf(cell, false), blink: cell.isBlink() !== 0 }
        : { glyph: 'no cell' };
      const shownBlank = isBlank(got.glyph) && got.bg === want.bg;
      const shownGlyph = got.glyph === want.glyph && got.fg === want.fg && got.bg === want.bg;
      let same;
      if (isBlank(glyph)) {
        same = shownBlank;
      } else if (attr & 0x80) {
        same = shownGlyph || shownBlank;
        if (shownGlyph) blinkingShown += 1;
        else if (shownBlank) blinkingHidden += 1;
      } else {
        same = shownGlyph;
      }
      if (!same || got.blink) differences.push({ row: y + 1, col: x + 1, want: { ...want, blink: (attr & 0x80) !== 0 }, got });
    });
  });
  return { count: differences.length, differences: differences.slice(0, limit), blinkingShown, blinkingHidden };
}

// Whether `text` shows at 1-based `row` from `col` (0: any row, any
// column). The key prompt's dots blink, drawn by the program, so an
// expected "·" may be blank at the moment.
export function textShown(term, { text, row, col }) {
  const buffer = term.buffer.active;
  const want = Array.from(text);
  const at = (y, x) => buffer.getLine(buffer.viewportY + y - 1)?.getCell(x - 1)?.getChars() ?? '';
  const matches = (y, x) => want.every((ch, i) => {
    const got = at(y, x + i);
    return got === ch || (ch === '·' && (got === ' ' || got === ''));
  });
  const rows = row > 0 ? [row] : Array.from({ length: term.rows }, (_, i) => i + 1);
  const cols = col > 0 ? [col] : Array.from({ length: term.cols - want.length + 1 }, (_, i) => i + 1);
  return rows.some((y) => cols.some((x) => matches(y, x)));
}

// The screen as text, for a failure message.
export function screenText(term) {
  const buffer = term.buffer.active;
  const lines = [];
  for (let y = 0; y < term.rows; ++y) lines.push(buffer.getLine(buffer.viewportY + y)?.translateToString(false) ?? '');
  return lines.join('\n');
}
