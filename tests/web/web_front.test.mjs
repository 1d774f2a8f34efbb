// The web door's front as an attacker meets it: a real nginx with the
// shipped site over TLS, in front of the built zank-app --web, which
// systemd-socket-activate starts per connection with the unit's command
// line. A client of the tests' own sends what no browser would: its own
// X-Real-IP, nine WebSockets from one address, an oversized message, a
// foreign Origin or none, a garbage request.
//
// ctest gives ZANK_APP_BINARY, ZANK_BUILD_DIR (the build to install from)
// and ZANK_PEAK_MEMORY (zank_peak_memory). The memory bound holds a build
// without the sanitizers, which `make test` names in ZANK_MEMCHECK_BINARY;
// without it the figure is printed, and the rest checked all the same.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import zlib from 'node:zlib';

import * as harness from './harness.mjs';
import { RawClient, frame, frameHeader, upgradeRequest } from './raw_client.mjs';

const env = process.env;
const skip = harness.missingTools()
  || (!env.ZANK_APP_BINARY || !env.ZANK_BUILD_DIR || !env.ZANK_PEAK_MEMORY
    ? 'ZANK_APP_BINARY, ZANK_BUILD_DIR and ZANK_PEAK_MEMORY are set by ctest' : '');
if (skip) console.log(`web_front skipped: ${skip}`);

const PEAK_LIMIT_KB = 16 * 1024;
const CSP = "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
  + "connect-src 'self' wss://127.0.0.1:PORT; img-src 'self' data:; base-uri 'none'; form-action 'none'; "
  + "frame-ancestors 'none'";

let work;
let front;
let door;

async function newDoor(options = {}) {
  const inbox = fs.mkdtempSync(path.join(work, 'inbox-'));
  return harness.startWebDoor(front, { appBinary: path.resolve(env.ZANK_APP_BINARY), inbox, work, ...options });
}

function get(url, headers = {}, method = 'GET') {
  return new Promise((resolve, reject) => {
    const request = https.request(url, { method, headers, rejectUnauthorized: false, timeout: 20000 }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks) }));
    });
    request.on('timeout', () => request.destroy(new Error(`no response from ${url}`)));
    request.on('error', reject);
    request.end();
  });
}

// A raw client that has upgraded and seen the session begin.
async function session(port, { source = '127.0.0.1', headers = {} } = {}) {
  const client = new RawClient(port, source);
  await client.send(upgradeRequest({ port, headers }));
  assert.equal(await client.response(), 101, client.head);
  await client.firstMessage();
  return client;
}

const startLines = (d) => d.sessions.logLines().filter((line) => line.includes('event=start'));
const endLines = (d) => d.sessions.logLines().filter((line) => line.includes('event=end'));
const programs = (d) => harness.descendants(d.sessions.child.pid).filter((p) => p.comm === 'zank-app');

// One refusal: the response, no message after it, and for the program's own
// refusals its end with status 1 and one end line naming the reason.
async function expectRefused(door, c) {
  const ends = door.sessions.ends().length;
  const endLine = endLines(door).length;
  const client = new RawClient(door.port);
  await client.send(c.raw ?? upgradeRequest({ port: door.port, method: c.method, headers: c.headers }));
  assert.equal(await client.response(), c.status, `${c.name}:\n${client.head}`);
  client.destroy();
  assert.equal(client.messages.length, 0, c.name);
  if (c.reason === null) {
    assert.equal(door.sessions.ends().length, ends, `${c.name}: a session ran`);
    return;
  }
  const found = await harness.waitUntil(() => {
    const all = door.sessions.ends();
    return all.length > ends ? all : null;
  }, { what: `${c.name}: the program's end` });
  assert.equal(found.length, ends + 1, c.name);
  assert.deepEqual(found.map((e) => e.status), found.map(() => 1), c.name);
  const lines = endLines(door).slice(endLine);
  assert.equal(lines.length, 1, `${c.name}:\n${lines.join('\n')}`);
  // A refused request names the applicant only where it was read whole.
  const peer = c.reason === 'origin' ? '127\\.0\\.0\\.1' : '-';
  assert.match(lines[0], new RegExp(`event=end how=web reason=${c.reason} status=1 peer=${peer} port=-( |$)`), c.name);
}

describe('the web door behind nginx', { skip: skip || false }, () => {
  before(async () => {
    work = harness.temporaryDirectory('zank-web-front');
    front = harness.installFront(env.ZANK_BUILD_DIR, path.join(work, 'prefix'));
    door = await newDoor();
  });

  after(async () => {
    await door?.stop();
    if (work) fs.rmSync(work, { recursive: true, force: true });
  });

  it('serves the page with its security headers, and each file compressed where gzip is taken', async () => {
    const files = [
      { path: '/', file: 'index.html', type: 'text/html' },
      { path: '/zank-web.mjs', file: 'zank-web.mjs', type: 'text/javascript' },
      { path: '/telnet.mjs', file: 'telnet.mjs', type: 'text/javascript' },
      { path: '/xterm.js', file: 'xterm.js', type: 'application/javascript' },
      { path: '/xterm.css', file: 'xterm.css', type: 'text/css' },
    ];
    for (const entry of files) {
      const plain = fs.readFileSync(path.join(front.webDir, entry.file));
      for (const gzip of [false, true]) {
        const got = await get(`${door.url}${entry.path.slice(1)}`, gzip ? { 'Accept-Encoding': 'gzip' } : {});
        const what = `${entry.path}${gzip ? ' (gzip)' : ''}`;
        assert.equal(got.status, 200, what);
        assert.equal(got.headers['content-type'].split(';')[0], entry.type, what);
        assert.equal(got.headers['content-encoding'], gzip ? 'gzip' : undefined, what);
        assert.ok((gzip ? zlib.gunzipSync(got.body) : got.body).equals(plain), `${what} is the installed file`);
        if (gzip) assert.ok(got.body.length < plain.length, `${what}: ${got.body.length} of ${plain.length} bytes`);
      }
    }
    // The headers on every answer, a refusal's too.
    for (const [url, status, method] of [[door.url, 200, 'GET'], [`${door.url}missing`, 404, 'GET'],
      [door.url, 403, 'POST']]) {
      const got = await get(url, {}, method);
      assert.equal(got.status, status, `${method} ${url}`);
      assert.equal(got.headers['content-security-policy'], CSP.replace('PORT', door.port), url);
      assert.equal(got.headers['x-frame-options'], 'DENY', url);
      assert.equal(got.headers['x-content-type-options'], 'nosniff', url);
      assert.equal(got.headers.server, 'nginx', url);
    }
  });

  it('logs each applicant by the address nginx saw, whatever X-Real-IP the client sent', async () => {
    const cases = [
      { source: '127.0.0.1', headers: {} },
      { source: '127.0.0.2', headers: { 'X-Real-IP': '203.0.113.7' } },
      { source: '127.0.0.1', headers: { 'X-Real-IP': '203.0.113.7', 'X-Forwarded-For': '203.0.113.8' } },
    ];
    for (const c of cases) {
      const before = startLines(door).length;
      const client = await session(door.port, c);
      const lines = await harness.waitUntil(() => {
        const found = startLines(door);
        return found.length > before ? found : null;
      }, { what: 'the session\'s start line' });
      client.destroy();
      assert.equal(lines.length, before + 1, lines.join('\n'));
      assert.match(lines.at(-1), new RegExp(`event=start how=web peer=${c.source.replaceAll('.', '\\.')} port=- via=web$`));
    }
    assert.ok(!door.sessions.logLines().some((line) => line.includes('203.0.113')), door.sessions.logLines().join('\n'));
  });

  it('takes eight WebSockets from one address and refuses the ninth at nginx, while another address gets in', async () => {
    await harness.waitUntil(() => programs(door).length === 0, { what: 'the sessions before ending' });
    const held = [];
    try {
      for (let i = 0; i < 8; ++i) held.push(await session(door.port));
      const ninth = new RawClient(door.port, '127.0.0.1');
      await ninth.send(upgradeRequest({ port: door.port }));
      assert.equal(await ninth.response(), 429, ninth.head);
      ninth.destroy();
      held.push(await session(door.port, { source: '127.0.0.2' }));
      assert.equal(programs(door).length, 9);
      assert.ok(door.nginx.accessLines().some((line) => line.startsWith('127.0.0.1 "GET /socket HTTP/1.1" 429')),
        door.nginx.accessLines().join('\n'));
    } finally {
      for (const client of held) client.destroy();
    }
    await harness.waitUntil(() => programs(door).length === 0, { what: 'every session ending with its connection' });
    // Once they have gone the address gets in again.
    (await session(door.port)).destroy();
  });

  it('closes a message over 64 KiB with 1009 at once, the program small and gone', async () => {
    const cases = [
      { name: 'one frame of 64 KiB and a byte', bytes: frame(0x2, Buffer.alloc(65537, 0x20)) },
      { name: 'a message of two frames, 96 KiB', bytes: Buffer.concat([
        frame(0x2, Buffer.alloc(49152, 0x20), { fin: false }), frame(0x0, Buffer.alloc(49152, 0x20))]) },
      { name: 'a header declaring 2^40 bytes and eight of them', bytes: Buffer.concat([
        frameHeader(0x2, 2 ** 40), Buffer.alloc(8, 0x20)]) },
    ];
    const measured = Boolean(env.ZANK_MEMCHECK_BINARY);
    for (const c of cases) {
      const measuredDoor = await newDoor({ peakTool: env.ZANK_PEAK_MEMORY,
        appBinary: path.resolve(env.ZANK_MEMCHECK_BINARY || env.ZANK_APP_BINARY) });
      try {
        const client = await session(measuredDoor.port);
        // A ping first: the session answers and goes on.
        await client.send(frame(0x9, Buffer.from('zank')));
        await harness.waitUntil(() => client.messages.some((m) => m.opcode === 0xa && m.payload.toString() === 'zank'),
          { what: `${c.name}: the pong` });
        await client.send(c.bytes);
        await client.closedEnd();
        assert.equal(client.closeCode, 1009, c.name);
        const [end] = await harness.waitUntil(() => {
          const ends = measuredDoor.sessions.ends();
          return ends.length > 0 ? ends : null;
        }, { what: `${c.name}: the program's end` });
        assert.equal(programs(measuredDoor).length, 0, c.name);
        assert.ok(end.peakKb > 0, JSON.stringify(end));
        if (measured) {
          assert.ok(end.peakKb < PEAK_LIMIT_KB, `${c.name}: peak ${end.peakKb} KB`);
          console.log(`${c.name}: peak ${end.peakKb} KB`);
        } else {
          console.log(`${c.name}: peak ${end.peakKb} KB under the sanitizers, not held to ${PEAK_LIMIT_KB} KB`);
        }
      } finally {
        await measuredDoor.stop();
      }
    }
  });

  it('refuses a foreign Origin or none with 403, and a bad request with 400, each with status 1', async () => {
    // A door of its own: every session it starts is refused.
    const refusing = await newDoor();
    const padding = Object.fromEntries(Array.from({ length: 20 }, (_, i) => [`X-Padding-${i}`, 'z'.repeat(500)]));
    const cases = [
      { name: 'another site\'s Origin', headers: { Origin: 'https://other.example.com' }, status: 403, reason: 'origin' },
      { name: 'the page\'s host over plain HTTP', headers: { Origin: `http://127.0.0.1:${refusing.port}` }, status: 403,
        reason: 'origin' },
      { name: 'no Origin', headers: { Origin: null }, status: 403, reason: 'origin' },
      { name: 'a POST', method: 'POST', status: 400, reason: 'request' },
      { name: 'no Upgrade', headers: { Upgrade: null, Connection: null }, status: 400, reason: 'request' },
      { name: 'headers of 10 KB', headers: padding, status: 400, reason: 'request' },
      // nginx answers these itself: no session starts.
      { name: 'garbage', raw: 'ZANK ZANK ZANK\r\n\r\n', status: 400, reason: null },
      { name: 'a header line of 9 KB', headers: { 'X-Padding': 'z'.repeat(9000) }, status: 400, reason: null },
    ];
    try {
      for (const c of cases) await expectRefused(refusing, c);
    } finally {
      await refusing.stop();
    }
  });
});

