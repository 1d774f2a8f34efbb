// What the page says when a connection ends, from what the screen it holds
// has shown: the program tells the page nothing else. The upload notice
// comes after the application is in the inbox; the credits end every run.

export const WORDS = {
  unreached: 'Could not reach the application service.',
  cut: 'The connection ended before your application was sent; nothing was saved. Connect again to start over.',
  left: 'You left without applying; nothing was sent.',
  arrived: 'Your application arrived. Thank you for applying!',
};

// The upload notice's lines as the program draws them, each alone on its
// row: no form row can look like them, as a form's rows carry its frame.
const UPLOAD_NOTICE = [
  { row: 4, line: /^now upload \S+$/ },
  { row: 6, line: /^sample if requested$/ },
];
const CREDITS = { row: 2, line: /C ∙ R ∙ e ∙ D ∙ i ∙ T ∙ Z/ };

function lineAt(term, row) {
  const buffer = term.buffer.active;
  return buffer.getLine(buffer.viewportY + row - 1)?.translateToString(true).trim() ?? '';
}

const shows = (term, { row, line }) => line.test(lineAt(term, row));

export class SessionWords {
  constructor(term) {
    this.term = term;
    this.reset();
    term.onWriteParsed(() => this.look());
  }

  reset() {
    this.reached = false;
    this.uploadNotice = false;
    this.credits = false;
  }

  // Bytes came from the program: a session began, whatever came of it.
  heard() {
    this.reached = true;
  }

  look() {
    if (!this.uploadNotice) this.uploadNotice = UPLOAD_NOTICE.every((part) => shows(this.term, part));
    if (!this.credits) this.credits = shows(this.term, CREDITS);
  }

  // The words for the end of the connection, and their kind.
  ended() {
    if (!this.reached) return { text: WORDS.unreached, kind: 'unreached' };
    if (this.uploadNotice) return { text: WORDS.arrived, kind: 'arrived' };
    if (this.credits) return { text: WORDS.left, kind: 'left' };
    return { text: WORDS.cut, kind: 'cut' };
  }
}
