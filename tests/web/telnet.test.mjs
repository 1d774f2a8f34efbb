// The web page's telnet client as a table of byte sequences: what the
// server sends, cut into frames as a WebSocket may deliver them, against
// what the client answers and what reaches the terminal as data.
import test from 'node:test';
import assert from 'node:assert/strict';

import {
  TelnetClient, IAC, DONT, DO, WONT, WILL, SB, SE, BINARY, ECHO, SGA, TTYPE, NAWS,
} from '../../web/telnet.mjs';

const NAME = [...new TextEncoder().encode('zank-web-direct')];
const LINEMODE = 34;
const STATUS = 5;
const NOP = 241;
const GA = 249;

// What zank-app sends first (src/session/telnet_transport.cpp).
const OPENING = [IAC, WILL, ECHO, IAC, WILL, SGA, IAC, WILL, BINARY, IAC, DO, BINARY, IAC, DO, TTYPE, IAC, DO, NAWS];
const OPENING_ANSWER = [IAC, DO, ECHO, IAC, DO, SGA, IAC, DO, BINARY, IAC, WILL, BINARY, IAC, WILL, TTYPE,
  IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE];
const TTYPE_SEND = [IAC, SB, TTYPE, 1, IAC, SE];
const TTYPE_IS = [IAC, SB, TTYPE, 0, ...NAME, IAC, SE];

function run(frames, { cols = 80, rows = 25 } = {}) {
  const sent = [];
  const data = [];
  const client = new TelnetClient({
    terminalType: 'zank-web-direct', cols, rows,
    send: (bytes) => { assert.ok(bytes instanceof Uint8Array); sent.push(...bytes); },
    data: (bytes) => { assert.ok(bytes instanceof Uint8Array); data.push(...bytes); },
  });
  for (const frame of frames) client.receive(Uint8Array.from(frame));
  return { sent, data, client };
}

// Every frame boundary of a sequence: one byte a frame.
const byteByByte = (bytes) => bytes.map((b) => [b]);

const cases = [
  { name: "the program's opening is agreed to, the size told at once", frames: [OPENING], sent: OPENING_ANSWER },
  { name: 'the opening one byte a frame', frames: byteByByte(OPENING), sent: OPENING_ANSWER },
  { name: 'the terminal type when asked', frames: [[IAC, DO, TTYPE], TTYPE_SEND], sent: [IAC, WILL, TTYPE, ...TTYPE_IS] },
  { name: 'the type question cut across frames', frames: [[IAC, DO, TTYPE, IAC, SB], [TTYPE], [1, IAC], [SE]],
    sent: [IAC, WILL, TTYPE, ...TTYPE_IS] },
  { name: 'the type question asked twice is answered twice', frames: [[IAC, DO, TTYPE], TTYPE_SEND, TTYPE_SEND],
    sent: [IAC, WILL, TTYPE, ...TTYPE_IS, ...TTYPE_IS] },
  { name: 'no type for a server that never asked DO TTYPE', frames: [TTYPE_SEND], sent: [] },
  { name: 'no type after DONT TTYPE', frames: [[IAC, DO, TTYPE, IAC, DONT, TTYPE], TTYPE_SEND],
    sent: [IAC, WILL, TTYPE, IAC, WONT, TTYPE] },
  { name: 'other options are refused, each time asked', frames: [[IAC, DO, LINEMODE, IAC, WILL, STATUS, IAC, DO, LINEMODE]],
    sent: [IAC, WONT, LINEMODE, IAC, DONT, STATUS, IAC, WONT, LINEMODE] },
  { name: 'ECHO is the server\'s: DO ECHO is refused', frames: [[IAC, DO, ECHO]], sent: [IAC, WONT, ECHO] },
  { name: 'TTYPE and NAWS are ours: WILL of them is refused', frames: [[IAC, WILL, TTYPE, IAC, WILL, NAWS]],
    sent: [IAC, DONT, TTYPE, IAC, DONT, NAWS] },
  { name: 'an agreed option asked again gets no second answer',
    frames: [[IAC, DO, BINARY, IAC, DO, BINARY, IAC, WILL, SGA, IAC, WILL, SGA]], sent: [IAC, WILL, BINARY, IAC, DO, SGA] },
  { name: 'taken back: answered once, then silence',
    frames: [[IAC, DO, BINARY, IAC, WILL, ECHO], [IAC, DONT, BINARY, IAC, WONT, ECHO], [IAC, DONT, BINARY, IAC, WONT, ECHO]],
    sent: [IAC, WILL, BINARY, IAC, DO, ECHO, IAC, WONT, BINARY, IAC, DONT, ECHO] },
  { name: 'refusals of what was never agreed are not answered', frames: [[IAC, DONT, NAWS, IAC, WONT, SGA]], sent: [] },
  { name: 'the size again after DONT NAWS and DO NAWS', frames: [[IAC, DO, NAWS, IAC, DONT, NAWS, IAC, DO, NAWS]],
    sent: [IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE, IAC, WONT, NAWS,
      IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE] },
  { name: 'a 255 in the size is doubled', options: { cols: 255, rows: 511 }, frames: [[IAC, DO, NAWS]],
    sent: [IAC, WILL, NAWS, IAC, SB, NAWS, 0, IAC, IAC, 1, IAC, IAC, IAC, SE] },
  { name: 'plain data and UTF-8 pass untouched', frames: [[0x1b, 0x5b, 0x48, 0xe2, 0x96], [0x88, 0x41]],
    data: [0x1b, 0x5b, 0x48, 0xe2, 0x96, 0x88, 0x41] },
  { name: 'IAC IAC is one 255', frames: [[0x41, IAC, IAC, 0x42]], data: [0x41, 255, 0x42] },
  { name: 'IAC IAC cut across frames', frames: [[0x41, IAC], [IAC, 0x42]], data: [0x41, 255, 0x42] },
  { name: 'commands inside data are taken out', frames: [[0x41, IAC, NOP, 0x42, IAC, GA, IAC, SE, 0x43, IAC, 0x20, 0x44]],
    data: [0x41, 0x42, 0x43, 0x44] },
  { name: 'negotiations between data, cut anywhere', frames: [[0x41, IAC], [DO], [SGA, 0x42]],
    sent: [IAC, WILL, SGA], data: [0x41, 0x42] },
  { name: "an unknown option's subnegotiation is skipped, IAC IAC and all",
    frames: [[0x41, IAC, SB, 200, 1, IAC, IAC, 2], [IAC, SE, 0x42]], data: [0x41, 0x42] },
  { name: 'a subnegotiation too long to be real is dropped unanswered',
    frames: [[IAC, DO, TTYPE, IAC, SB, TTYPE, 1, ...new Array(200).fill(0x58), IAC, SE, 0x41]],
    sent: [IAC, WILL, TTYPE], data: [0x41] },
  { name: 'a type question with more in it is not the question', frames: [[IAC, DO, TTYPE, IAC, SB, TTYPE, 1, 0, IAC, SE]],
    sent: [IAC, WILL, TTYPE] },
  { name: 'CR NUL is CR until the server sends 8-bit data', frames: [[0x0d, 0], [0x0d], [0, IAC, WILL, BINARY, 0x0d, 0]],
    sent: [IAC, DO, BINARY], data: [0x0d, 0x0d, 0x0d, 0] },
];

test('what the server sends, frame by frame', async (t) => {
  for (const c of cases) {
    await t.test(c.name, () => {
      const { sent, data } = run(c.frames, c.options);
      assert.deepEqual(sent, c.sent ?? [], 'sent');
      assert.deepEqual(data, c.data ?? [], 'data');
    });
  }
});

const keyCases = [
  { name: 'letters', text: 'Quill8', wire: [0x51, 0x75, 0x69, 0x6c, 0x6c, 0x38] },
  { name: 'Enter as CR NUL', text: '\r', wire: [0x0d, 0] },
  { name: 'an arrow', text: '\x1b[C', wire: [0x1b, 0x5b, 0x43] },
  { name: 'Backspace and Esc', text: '\x7f\x1b', wire: [0x7f, 0x1b] },
  { name: 'UTF-8 of the page', text: 'é█', wire: [0xc3, 0xa9, 0xe2, 0x96, 0x88] },
  { name: 'a pasted line', text: 'a\rb', wire: [0x61, 0x0d, 0, 0x62] },
];

test('keys to the server', async (t) => {
  for (const c of keyCases) {
    await t.test(c.name, () => {
      const { sent, client } = run([]);
      client.sendText(c.text);
      assert.deepEqual(sent, c.wire);
    });
  }
  await t.test('a 255 byte is doubled', () => {
    const { sent, client } = run([]);
    client.sendData(Uint8Array.from([0x41, 255, 255, 0x42]));
    assert.deepEqual(sent, [0x41, IAC, IAC, IAC, IAC, 0x42]);
  });
  await t.test('nothing typed, nothing sent', () => {
    const { client } = run([]);
    let calls = 0;
    client.sendBytes = () => { calls += 1; };
    client.sendText('');
    client.receive(new Uint8Array());
    assert.equal(calls, 0);
  });
});
