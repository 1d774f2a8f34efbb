// What the web page's tests, its benchmark and `make web` share: the web
// door as deploy/ ships it (nginx with the shipped site in front of the
// built zank-app --web, which systemd-socket-activate starts per connection
// on a UNIX socket, as zank-app-web.socket does), and headless Chromium.
// Only loopback addresses; every wait is bounded by a deadline.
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
  for (const tool of ['nginx', 'systemd-socket-activate', 'openssl']) {
    if (!commandPath(tool)) missing.push(tool);
  }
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

// The children still running, told to stop should this process end first
// (a failed test, Ctrl+C): nginx and the sessions' socket outlive it else.
const running = new Set();
process.once('exit', () => {
  for (const child of running) child.process.kill('SIGTERM');
});

// A child process whose output is kept for a failure message.
class Child {
  constructor(command, args) {
    this.output = '';
    this.exited = false;
    this.process = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    running.add(this);
    const keep = (chunk) => { this.output = (this.output + chunk).slice(-20000); };
    this.process.stdout.on('data', keep);
    this.process.stderr.on('data', keep);
    this.done = new Promise((resolve) => this.process.once('exit', () => {
      this.exited = true;
      running.delete(this);
      resolve();
    }));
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
// port to someone else, and another is tried. A port asked for is tried
// alone.
async function listening(start, what, fixedPort) {
  let last = '';
  for (let attempt = 0; attempt < (fixedPort ? 1 : 5); ++attempt) {
    const port = fixedPort ?? await freePort();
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

// What an operator installs, as `cmake --install` puts it down into a
// fresh prefix: the program, the web page, the units and the nginx site,
// their paths filled in.
export function installFront(buildDir, prefix) {
  const run = spawnSync('cmake', ['--install', buildDir, '--prefix', prefix], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`cmake --install failed:\n${run.stdout}${run.stderr}`);
  const units = path.join(prefix, 'lib', 'systemd', 'system');
  return {
    prefix,
    webDir: path.join(prefix, 'share', 'zank-app', 'web'),
    socketUnit: path.join(units, 'zank-app-web.socket'),
    serviceUnit: path.join(units, 'zank-app-web@.service'),
    site: path.join(prefix, 'share', 'doc', 'zank-app', 'deploy', 'zank-app-web.nginx'),
  };
}

// A unit's setting as systemd takes it: the last line that sets it.
export function unitSetting(unitFile, key) {
  const lines = fs.readFileSync(unitFile, 'utf8').split('\n').filter((line) => line.startsWith(`${key}=`));
  return lines.length === 0 ? undefined : lines.at(-1).slice(key.length + 1);
}

// The shipped site on loopback: its port, certificate, socket and host;
// without a certificate, plain HTTP (`make web`). Everything else stands as
// shipped.
export function localSite(siteText, { port, socket, tls }) {
  const host = `127.0.0.1:${port}`;
  let text = siteText
    .replace(/^\s*#.*\n/gm, '')
    .replace(/^\s*listen \[::\]:443 ssl;\n/m, '')
    .replace(/^(\s*)listen 443 ssl;$/m, `$1listen 127.0.0.1:${port}${tls ? ' ssl' : ''};`)
    .replace(/^(\s*)server_name apply\.example\.org;$/m, '$1server_name 127.0.0.1;')
    .replaceAll('wss://apply.example.org', `${tls ? 'wss' : 'ws'}://${host}`)
    .replaceAll('unix:/run/zank-app/web.sock:', `unix:${socket}:`);
  if (tls) {
    text = text.replace('/etc/zank-app/tls.crt', tls.cert).replace('/etc/zank-app/tls.key', tls.key);
  } else {
    text = text.replace(/^\s*ssl_.*\n/gm, '');
  }
  for (const shipped of ['apply.example.org', '/run/zank-app/', '/etc/zank-app/', 'listen 443']) {
    if (text.includes(shipped)) throw new Error(`the site file changed: "${shipped}" is left in\n${text}`);
  }
  return text;
}

// nginx on its own, non-daemon, everything in `dir`: as root its workers
// run as www-data, as Debian's nginx.conf has them.
function nginxConfig(dir, site) {
  const temp = path.join(dir, 'temp');
  return `daemon off;
worker_processes 1;
pid ${dir}/nginx.pid;
error_log ${dir}/error.log notice;
${process.getuid?.() === 0 ? 'user www-data www-data;' : ''}
events {
    worker_connections 512;
}
http {
    log_format zank '$remote_addr "$request" $status';
    access_log ${dir}/access.log zank;
    client_body_temp_path ${temp}/body;
    proxy_temp_path ${temp}/proxy;
    fastcgi_temp_path ${temp}/fastcgi;
    uwsgi_temp_path ${temp}/uwsgi;
    scgi_temp_path ${temp}/scgi;
${site}
}
`;
}

// A self-signed certificate for 127.0.0.1, made with openssl.
export function selfSignedCertificate(dir) {
  const cert = path.join(dir, 'tls.crt');
  const key = path.join(dir, 'tls.key');
  const run = spawnSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1',
    '-nodes', '-days', '2', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1',
    '-keyout', key, '-out', cert], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`openssl req failed:\n${run.stderr}`);
  return { cert, key };
}

// The web door's sessions: systemd-socket-activate accepting on a UNIX
// socket in `dir` as zank-app-web.socket does, each connection running the
// command line of zank-app-web@.service, with the test's inbox, program,
// configuration file and log. Each session's end is kept for ends(): its
// exit status, and with `peakTool` (zank_peak_memory) its peak memory. The
// socket takes the unit's group and mode, so nginx's workers reach it.
export async function startWebSessions(front, { appBinary, inbox, dir, peakTool = '' }) {
  const socket = path.join(dir, 'web.sock');
  const config = path.join(dir, 'zank-app.conf');
  const log = path.join(dir, 'sessions.log');
  const endsDir = path.join(dir, 'ends');
  fs.mkdirSync(endsDir);
  fs.writeFileSync(config, '');
  const [program, ...args] = unitSetting(front.serviceUnit, 'ExecStart').split(/\s+/);
  if (path.basename(program) !== 'zank-app') throw new Error(`the unit runs ${program}`);
  // The status is written aside and renamed: ends() never reads half of it.
  const wrapper = ['sh', '-c', 'd=$1; m=$2; shift 2; if [ -n "$m" ]; then "$m" "$d/peak.$$" "$@"; else "$@"; fi; '
    + 's=$?; echo "$s" >"$d/status.$$.partial" && mv "$d/status.$$.partial" "$d/status.$$"; exit "$s"',
    'sh', endsDir, peakTool];
  const command = [...wrapper, appBinary ?? program,
    ...args.map((arg) => (arg === '/var/lib/zank-app/inbox' ? inbox : arg)), '--config', config, '--log', log];
  const child = new Child('systemd-socket-activate', ['--listen', socket, '--accept', '--inetd', ...command]);
  await waitUntil(() => child.exited || fs.existsSync(socket), { ms: 10000, what: 'the web socket' });
  if (child.exited) throw new Error(`systemd-socket-activate ended:\n${child.output}`);
  if (process.getuid?.() === 0) {
    const group = unitSetting(front.socketUnit, 'SocketGroup');
    const chown = spawnSync('chgrp', [group, socket], { encoding: 'utf8' });
    if (chown.status !== 0) throw new Error(`chgrp ${group}: ${chown.stderr}`);
  }
  fs.chmodSync(socket, Number.parseInt(unitSetting(front.socketUnit, 'SocketMode'), 8));
  return {
    child,
    socket,
    log,
    command,
    // The page's origins, as the configuration file's key holds them.
    setOrigins: (origins) => fs.writeFileSync(config, `web-origin = ${origins.join(' ')}\n`),
    logLines: () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
    // The sessions ended so far: [{ status, peakKb }].
    ends: () => fs.readdirSync(endsDir).filter((name) => /^status\.\d+$/.test(name)).map((name) => {
      const peak = path.join(endsDir, name.replace('status', 'peak'));
      return {
        status: Number(fs.readFileSync(path.join(endsDir, name), 'utf8')),
        peakKb: fs.existsSync(peak) ? Number(fs.readFileSync(peak, 'utf8')) : null,
      };
    }),
    stop: () => child.stop(),
  };
}

// The shipped nginx site, made local by localSite, on a free loopback port
// (or `port`) in front of `sessions`; the sessions accept the page's origin.
// `edit` changes the local site (a benchmark's variant).
export async function startNginx(front, sessions, { dir, tls = null, edit = (site) => site, port: fixedPort } = {}) {
  fs.mkdirSync(path.join(dir, 'temp'), { recursive: true });
  const shipped = fs.readFileSync(front.site, 'utf8');
  const conf = path.join(dir, 'nginx.conf');
  const { child, port } = await listening((p) => {
    fs.writeFileSync(conf, nginxConfig(dir, edit(localSite(shipped, { port: p, socket: sessions.socket, tls }))));
    return new Child('nginx', ['-p', dir, '-c', conf, '-e', path.join(dir, 'error.log')]);
  }, 'nginx', fixedPort);
  const origin = `${tls ? 'https' : 'http'}://127.0.0.1:${port}`;
  sessions.setOrigins([origin]);
  return {
    child,
    port,
    origin,
    url: `${origin}/`,
    accessLines: () => fs.readFileSync(path.join(dir, 'access.log'), 'utf8').split('\n').filter(Boolean),
    errorLog: () => fs.readFileSync(path.join(dir, 'error.log'), 'utf8'),
    stop: () => child.stop(),
  };
}

// The whole web door in one folder of `work`: the sessions' socket and
// nginx in front of it, TLS with a certificate of its own unless `tls` is
// false. stop() ends both.
export async function startWebDoor(front, { appBinary, inbox, work, tls = true, peakTool, edit }) {
  const dir = fs.mkdtempSync(path.join(work, 'door-'));
  // nginx's workers (www-data) reach the socket and the page through here.
  fs.chmodSync(dir, 0o755);
  for (let up = path.dirname(dir); up !== path.dirname(up) && up.startsWith(work); up = path.dirname(up)) {
    fs.chmodSync(up, fs.statSync(up).mode | 0o711);
  }
  const sessions = await startWebSessions(front, { appBinary, inbox, dir, peakTool });
  let nginx;
  try {
    nginx = await startNginx(front, sessions, { dir, tls: tls ? selfSignedCertificate(dir) : null, edit });
  } catch (error) {
    await sessions.stop();
    throw error;
  }
  return {
    dir,
    inbox,
    sessions,
    nginx,
    url: nginx.url,
    origin: nginx.origin,
    port: nginx.port,
    async stop() {
      await nginx.stop();
      await sessions.stop();
    },
  };
}

// The page and its service as the tests meet them: the web door over TLS
// from a fresh install of ZANK_BUILD_DIR (`webDir` is that install's);
// `url` the page, `inbox` where applications land, `programs()` the
// sessions' zank-app processes, `stop()` all of it.
export async function startPageService(appBinary, webDir, inbox) {
  const work = temporaryDirectory('zank-web-door');
  fs.chmodSync(work, 0o711);
  const front = installFront(process.env.ZANK_BUILD_DIR, path.join(work, 'prefix'));
  const door = await startWebDoor(front, { appBinary, inbox, work });
  return {
    url: door.url,
    inbox,
    door,
    programs: () => descendants(door.sessions.child.pid).filter((p) => p.comm === 'zank-app'),
    async stop() {
      await door.stop();
      fs.rmSync(work, { recursive: true, force: true });
    },
  };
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
// component alone. Returns the folder nginx is to serve.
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
      // The test's nginx has a certificate of its own, for 127.0.0.1 alone.
      '--ignore-certificate-errors',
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
