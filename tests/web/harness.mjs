// What the web page's test and benchmark share: the real telnet service
// (socat forking the built zank-app --telnet), websockify in front of it
// serving the page, and headless Chromium. Only loopback addresses; every
// wait is bounded by a deadline.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

export const HERE = path.dirname(new URL(import.meta.url).pathname);
export const SOURCE_ROOT = path.resolve(HERE, '..', '..');

// Polls `probe` until it returns something truthy or `ms` have passed.
export async function waitUntil(probe, { ms = 20000, what = 'the condition', every = 20 } = {}) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() >= deadline) throw new Error(`no ${what} within ${ms} ms`);
    await new Promise((resolve) => setTimeout(resolve, every));
  }
}

export function commandPath(name) {
  const found = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' });
  return found.status === 0 ? found.stdout.trim() : '';
}

// The browser binary itself: Debian's /usr/bin/chromium is a shell wrapper.
export function chromiumPath() {
  if (process.env.ZANK_CHROMIUM) return process.env.ZANK_CHROMIUM;
  if (fs.existsSync('/usr/lib/chromium/chromium')) return '/usr/lib/chromium/chromium';
  return commandPath('chromium');
}

// Why the browser tests cannot run here, or '' when they can.
export function missingTools() {
  const missing = [];
  if (!chromiumPath()) missing.push('chromium');
  if (!commandPath('websockify')) missing.push('websockify');
  if (!commandPath('socat')) missing.push('socat');
  return missing.length === 0 ? '' : `${missing.join(', ')} not installed`;
}

export function temporaryDirectory(name) {
  return fs.mkdtempSync(path.join(process.env.TMPDIR || os.tmpdir(), `${name}-`));
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function canConnect(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

// A child process whose output is kept for a failure message.
class Child {
  constructor(command, args) {
    this.output = '';
    this.exited = false;
    this.process = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    const keep = (chunk) => { this.output = (this.output + chunk).slice(-20000); };
    this.process.stdout.on('data', keep);
    this.process.stderr.on('data', keep);
    this.done = new Promise((resolve) => this.process.once('exit', () => { this.exited = true; resolve(); }));
  }

  get pid() { return this.process.pid; }

  async stop() {
    if (!this.exited) this.process.kill('SIGTERM');
    const timer = setTimeout(() => this.process.kill('SIGKILL'), 5000);
    await this.done;
    clearTimeout(timer);
  }
}

// Listens on a free loopback port: a listener that exits at once lost the
// port to someone else, and another is tried.
async function listening(start, what) {
  let last = '';
  for (let attempt = 0; attempt < 5; ++attempt) {
    const port = await freePort();
    const child = start(port);
    try {
      await waitUntil(async () => child.exited || (await canConnect(port)), { ms: 10000, what: `${what} listening` });
    } catch (error) {
      await child.stop();
      throw new Error(`${error.message}\n${child.output}`);
    }
    if (!child.exited) return { child, port };
    last = child.output;
  }
  throw new Error(`${what} would not listen:\n${last}`);
}

// The telnet service as deploy/ and the manual describe it, on loopback.
export async function startTelnetService(appBinary, inbox) {
  const { child, port } = await listening((p) => new Child('socat', [
    `TCP-LISTEN:${p},bind=127.0.0.1,reuseaddr,fork`,
    `EXEC:${appBinary} --telnet --inbox ${inbox}`,
  ]), 'socat');
  return { socat: child, port };
}

export async function startWebsockify(webDir, telnetPort) {
  const { child, port } = await listening((p) => new Child('websockify', [
    '--web', webDir, `127.0.0.1:${p}`, `127.0.0.1:${telnetPort}`,
  ]), 'websockify');
  return { websockify: child, port, url: `http://127.0.0.1:${port}/` };
}

// The processes under `pid`, as /proc tells them: [{pid, comm}].
export function descendants(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;  // gone meanwhile
    }
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
    const close = stat.lastIndexOf(')');
    const comm = stat.slice(stat.indexOf('(') + 1, close);
    const ppid = Number(stat.slice(close + 2).split(' ')[1]);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push({ pid: Number(entry), comm });
  }
  const found = [];
  const walk = (parent) => {
    for (const child of children.get(parent) ?? []) {
      found.push(child);
      walk(child.pid);
    }
  };
  walk(pid);
  return found;
}

// The page as `cmake --install` puts it down: into a fresh prefix, the web
// component alone. Returns the folder websockify is to serve.
export function installPage(buildDir, prefix) {
  const run = spawnSync('cmake', ['--install', buildDir, '--component', 'web', '--prefix', prefix], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`cmake --install failed:\n${run.stdout}${run.stderr}`);
  return path.join(prefix, 'share', 'zank-app', 'web');
}

// An npm package the build fetched: npm ci runs outside the source tree,
// and the build links what it brought as BUILD/node_modules.
export function buildPackage(buildDir, name) {
  try {
    return createRequire(`${path.resolve(buildDir)}/`)(name);
  } catch (error) {
    if (error.code !== 'MODULE_NOT_FOUND') throw error;
    throw new Error(`${name} is not in ${path.resolve(buildDir)}/node_modules: build zank_web there first`);
  }
}

export async function launchBrowser(puppeteer, profile) {
  return puppeteer.launch({
    executablePath: chromiumPath(),
    headless: true,
    userDataDir: profile,
    args: [
      // Chromium's sandbox refuses to run as root.
      ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
      // WebGL in software: no GPU here.
      '--enable-unsafe-swiftshader',
      // Nothing to reach beyond loopback: without these Chromium waits on
      // the network it has not got.
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--disable-quic',
    ],
  });
}

export function readJsonFrom(command, args) {
  const run = spawnSync(command, args, { encoding: 'utf8', maxBuffer: 16 << 20 });
  if (run.status !== 0) throw new Error(`${command} ${args.join(' ')} failed:\n${run.stderr}`);
  return JSON.parse(run.stdout);
}

// The page and its service as the tests meet them, on loopback: `url` the
// page, `inbox` where applications land, `programs()` the sessions' zank-app
// processes, `stop()` all of it.
export async function startPageService(appBinary, webDir, inbox) {
  const telnet = await startTelnetService(appBinary, inbox);
  let web;
  try {
    web = await startWebsockify(webDir, telnet.port);
  } catch (error) {
    await telnet.socat.stop();
    throw error;
  }
  return {
    url: web.url,
    inbox,
    programs: () => descendants(telnet.socat.pid).filter((p) => p.comm === 'zank-app'),
    async stop() {
      await web.websockify.stop();
      await telnet.socat.stop();
    },
  };
}

// Cuts every connection made to the port of `url` as a network that drops
// them would: the kernel aborts the sockets (ss -K, which needs root).
export function dropConnections(url) {
  const { port } = new URL(url);
  const run = spawnSync('ss', ['-K', '-t', 'dst', '127.0.0.1', 'dport', '=', `:${port}`], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`ss -K failed:\n${run.stderr}`);
  return run.stdout.split('\n').filter((line) => line.startsWith('ESTAB')).length;
}

// launchBrowser's Chromium with more arguments and launch options.
export async function launchBrowserWith(puppeteer, profile, { args = [], ...options } = {}) {
  const launcher = { launch: (base) => puppeteer.launch({ ...base, ...options, args: [...base.args, ...args] }) };
  return launchBrowser(launcher, profile);
}
