// A client of the tests' own for what no browser sends: an HTTP request of
// any bytes over TLS from a chosen loopback address, and after an upgrade
// WebSocket frames as the test writes them (a header may declare any
// length). It reads the response's head, then the server's frames: binary
// messages, and the close frame's code. Every wait is bounded.
import crypto from 'node:crypto';
import tls from 'node:tls';

import { waitUntil } from './harness.mjs';

// The upgrade request the page's browser sends, its headers as `headers`
// changes them (a null value leaves one out).
export function upgradeRequest({ port, path = '/socket', method = 'GET', headers = {} }) {
  const all = {
    Host: `127.0.0.1:${port}`,
    Upgrade: 'websocket',
    Connection: 'Upgrade',
    'Sec-WebSocket-Key': crypto.randomBytes(16).toString('base64'),
    'Sec-WebSocket-Version': '13',
    'Sec-WebSocket-Protocol': 'binary',
    Origin: `https://127.0.0.1:${port}`,
    ...headers,
  };
  const lines = Object.entries(all).filter(([, value]) => value !== null).map(([name, value]) => `${name}: ${value}`);
  return `${method} ${path} HTTP/1.1\r\n${lines.join('\r\n')}\r\n\r\n`;
}

// A client frame's header: FIN and `opcode`, masked, declaring `length`.
export function frameHeader(opcode, length, { fin = true } = {}) {
  const first = (fin ? 0x80 : 0) | opcode;
  let head;
  if (length < 126) {
    head = Buffer.from([first, 0x80 | length]);
  } else if (length < 0x10000) {
    head = Buffer.alloc(4);
    head.writeUInt16BE(length, 2);
    head[1] = 0x80 | 126;
  } else {
    head = Buffer.alloc(10);
    head.writeBigUInt64BE(BigInt(length), 2);
    head[1] = 0x80 | 127;
  }
  head[0] = first;
  return Buffer.concat([head, Buffer.from([0x5a, 0x4e, 0x4b, 0x21])]);
}

// A whole client frame of `payload`, masked with frameHeader's key.
export function frame(opcode, payload, options) {
  const head = frameHeader(opcode, payload.length, options);
  const key = head.subarray(head.length - 4);
  const masked = Buffer.from(payload);
  for (let i = 0; i < masked.length; ++i) masked[i] ^= key[i % 4];
  return Buffer.concat([head, masked]);
}

export class RawClient {
  constructor(port, source = '127.0.0.1') {
    this.head = null;
    this.messages = [];
    this.closeCode = null;
    this.ended = false;
    this.pending = Buffer.alloc(0);
    this.socket = tls.connect({ host: '127.0.0.1', port, localAddress: source, rejectUnauthorized: false });
    this.socket.on('data', (bytes) => this.receive(bytes));
    this.socket.on('error', () => {});
    this.socket.on('close', () => { this.ended = true; });
    this.connected = new Promise((resolve, reject) => {
      this.socket.once('secureConnect', resolve);
      this.socket.once('error', reject);
    });
  }

  async send(bytes) {
    await this.connected;
    await new Promise((resolve) => this.socket.write(bytes, () => resolve()));
  }

  receive(bytes) {
    this.pending = Buffer.concat([this.pending, bytes]);
    if (this.head === null) {
      const end = this.pending.indexOf('\r\n\r\n');
      if (end < 0) return;
      this.head = this.pending.subarray(0, end).toString('latin1');
      this.pending = this.pending.subarray(end + 4);
      if (this.status() !== 101) return;
    }
    if (this.status() === 101) this.readFrames();
  }

  // The server's frames are unmasked, and the tests' are small.
  readFrames() {
    for (;;) {
      if (this.pending.length < 2) return;
      let length = this.pending[1] & 0x7f;
      let offset = 2;
      if (length === 126) {
        if (this.pending.length < 4) return;
        length = this.pending.readUInt16BE(2);
        offset = 4;
      } else if (length === 127) {
        if (this.pending.length < 10) return;
        length = Number(this.pending.readBigUInt64BE(2));
        offset = 10;
      }
      if (this.pending.length < offset + length) return;
      const opcode = this.pending[0] & 0x0f;
      const payload = this.pending.subarray(offset, offset + length);
      this.pending = this.pending.subarray(offset + length);
      if (opcode === 0x8) this.closeCode = payload.length >= 2 ? payload.readUInt16BE(0) : 1005;
      else this.messages.push({ opcode, payload });
    }
  }

  status() {
    return this.head === null ? null : Number(this.head.split(' ')[1]);
  }

  header(name) {
    const line = this.head?.split('\r\n').find((l) => l.toLowerCase().startsWith(`${name.toLowerCase()}:`));
    return line === undefined ? undefined : line.slice(name.length + 1).trim();
  }

  async response(ms = 20000) {
    await waitUntil(() => this.head !== null || this.ended, { ms, what: 'a response' });
    if (this.head === null) throw new Error('the connection ended without a response');
    return this.status();
  }

  // The first binary message: the session has begun (its telnet questions).
  async firstMessage(ms = 20000) {
    await waitUntil(() => this.messages.length > 0 || this.ended, { ms, what: 'a first message' });
    if (this.messages.length === 0) throw new Error(`no message before the end:\n${this.head}`);
    return this.messages[0];
  }

  async closedEnd(ms = 20000) {
    await waitUntil(() => this.ended, { ms, what: 'the end of the connection' });
  }

  destroy() {
    this.socket.destroy();
  }
}
