// The web page on a loopback port for trying it: nginx with the shipped
// site (plain HTTP, no certificate) in front of the built zank-app --web,
// which systemd-socket-activate starts per connection on a UNIX socket, as
// zank-app-web.socket does. Everything lives in BUILD/web-door, the
// applications in BUILD/web-door/inbox. Ctrl+C stops.
//   node tools/serve-web.mjs BUILD [PORT]
import fs from 'node:fs';
import path from 'node:path';

import * as harness from '../tests/web/harness.mjs';

const [buildArg, portArg] = process.argv.slice(2);
if (!buildArg) {
  console.error('usage: node tools/serve-web.mjs BUILD [PORT]');
  process.exit(2);
}
const build = path.resolve(buildArg);
const work = path.join(build, 'web-door');
fs.rmSync(path.join(work, 'door'), { recursive: true, force: true });
fs.mkdirSync(path.join(work, 'door'), { recursive: true });
fs.mkdirSync(path.join(work, 'inbox'), { recursive: true });
for (const dir of [build, work, path.join(work, 'door')]) fs.chmodSync(dir, fs.statSync(dir).mode | 0o711);

const front = harness.installFront(build, path.join(work, 'prefix'));
const dir = path.join(work, 'door');
const sessions = await harness.startWebSessions(front, { appBinary: path.join(build, 'zank-app'),
  inbox: path.join(work, 'inbox'), dir });
const nginx = await harness.startNginx(front, sessions, { dir, port: portArg ? Number(portArg) : undefined });
console.log(`The page: ${nginx.url} (nginx's site in ${dir}, applications in ${path.join(work, 'inbox')})`);

const stop = async () => {
  await nginx.stop();
  await sessions.stop();
  process.exit(0);
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
