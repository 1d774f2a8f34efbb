// The telnet client of the web page: the bytes of one WebSocket's
// messages, in which zank-app --web runs its telnet session, read and
// written as telnet. It agrees to what the program asks for (8-bit data both ways,
// suppressed go-ahead, the program's echo, the terminal type and the window
// size) and refuses every other option. No DOM: the page gives it the
// socket's send and the terminal's write.

export const IAC = 255;
export const DONT = 254;
export const DO = 253;
export const WONT = 252;
export const WILL = 251;
export const SB = 250;
export const SE = 240;

export const BINARY = 0;
export const ECHO = 1;
export const SGA = 3;
export const TTYPE = 24;
export const NAWS = 31;

const TTYPE_IS = 0;
const TTYPE_SEND = 1;
const CR = 13;
const NUL = 0;

// Options this side takes on when asked (DO), and those it lets the
// program take on (WILL).
const OURS = new Set([BINARY, SGA, TTYPE, NAWS]);
const THEIRS = new Set([BINARY, SGA, ECHO]);

// Of a subnegotiation no more is kept than any this client answers needs;
// one longer than that is no question it answers.
const MAX_SUBNEGOTIATION = 64;

export class TelnetClient {
  // terminalType: the TTYPE answer; cols, rows: the NAWS answer;
  // send(Uint8Array): bytes to the server; data(Uint8Array): what the
  // server sent as data, for the terminal.
  constructor({ terminalType, cols, rows, send, data }) {
    this.terminalType = terminalType;
    this.cols = cols;
    this.rows = rows;
    this.sendBytes = send;
    this.deliver = data;
    this.ours = new Set();
    this.theirs = new Set();
    // The parser's state lasts across frames: a command may be cut anywhere.
    this.state = 'data';
    this.command = 0;
    this.sub = [];
    this.afterCr = false;
  }

  // Bytes from the server, one frame at a time.
  receive(bytes) {
    const data = [];
    const replies = [];
    for (const byte of bytes) {
      switch (this.state) {
        case 'data':
          if (byte === IAC) {
            this.state = 'iac';
          } else {
            this.takeData(byte, data);
          }
          break;
        case 'iac':
          this.state = 'data';
          if (byte === IAC) {
            this.takeData(byte, data);
          } else if (byte === WILL || byte === WONT || byte === DO || byte === DONT) {
            this.command = byte;
            this.state = 'option';
          } else if (byte === SB) {
            this.sub = [];
            this.state = 'sb';
          }
          // Any other command (NOP, GA, a stray SE, ...) means nothing here.
          break;
        case 'option':
          this.state = 'data';
          this.negotiate(this.command, byte, replies);
          break;
        case 'sb':
          if (byte === IAC) {
            this.state = 'sb-iac';
          } else {
            this.takeSub(byte);
          }
          break;
        case 'sb-iac':
          if (byte === IAC) {
            this.takeSub(byte);
            this.state = 'sb';
          } else {
            // SE ends it; anything else is a broken one, ended all the same.
            this.state = 'data';
            this.subnegotiation(this.sub, replies);
          }
          break;
      }
    }
    if (replies.length > 0) this.sendBytes(Uint8Array.from(replies));
    if (data.length > 0) this.deliver(Uint8Array.from(data));
  }

  // Keys for the server: IAC doubled, and Enter (CR) as CR NUL, which a
  // telnet server takes as Enter whether or not 8-bit data is agreed.
  sendData(bytes) {
    const wire = [];
    for (const byte of bytes) {
      wire.push(byte);
      if (byte === IAC) wire.push(IAC);
      if (byte === CR) wire.push(NUL);
    }
    if (wire.length > 0) this.sendBytes(Uint8Array.from(wire));
  }

  // Typed text, as UTF-8.
  sendText(text) {
    this.sendData(new TextEncoder().encode(text));
  }

  takeData(byte, data) {
    // Without 8-bit data from the server, CR NUL is a CR alone.
    const dropped = byte === NUL && this.afterCr && !this.theirs.has(BINARY);
    this.afterCr = byte === CR;
    if (!dropped) data.push(byte);
  }

  takeSub(byte) {
    if (this.sub.length < MAX_SUBNEGOTIATION) this.sub.push(byte);
  }

  // Only what changes an option's state is answered, so no two sides that
  // disagree can answer each other for ever.
  negotiate(command, option, replies) {
    if (command === DO) {
      if (!OURS.has(option)) {
        replies.push(IAC, WONT, option);
      } else if (!this.ours.has(option)) {
        this.ours.add(option);
        replies.push(IAC, WILL, option);
        if (option === NAWS) this.windowSize(replies);
      }
    } else if (command === DONT) {
      if (this.ours.delete(option)) replies.push(IAC, WONT, option);
    } else if (command === WILL) {
      if (!THEIRS.has(option)) {
        replies.push(IAC, DONT, option);
      } else if (!this.theirs.has(option)) {
        this.theirs.add(option);
        replies.push(IAC, DO, option);
      }
    } else if (command === WONT) {
      if (this.theirs.delete(option)) replies.push(IAC, DONT, option);
    }
  }

  subnegotiation(sub, replies) {
    if (sub[0] === TTYPE && sub[1] === TTYPE_SEND && sub.length === 2 && this.ours.has(TTYPE)) {
      replies.push(IAC, SB, TTYPE, TTYPE_IS, ...new TextEncoder().encode(this.terminalType), IAC, SE);
    }
  }

  windowSize(replies) {
    replies.push(IAC, SB, NAWS);
    for (const value of [this.cols >> 8, this.cols & 0xff, this.rows >> 8, this.rows & 0xff]) {
      replies.push(value);
      if (value === IAC) replies.push(IAC);
    }
    replies.push(IAC, SE);
  }
}
