#!/bin/sh
# The Debian packages as an operator gets them, on a machine without them:
# both built from a copy of the source tree (the package build with no
# network but loopback), lintian without an error or a warning, installed
# with apt-get; then the accounts, the inbox, the units as systemd reads
# them, the web door's nginx site as nginx reads it, maintainer scripts
# that start and enable nothing, one telnet session and web upgrades run as
# the installed units and site say, the group's reader; purge, and install
# again. Needs root and changes the system: it skips (77) unless
# the packages, the accounts and /var/lib/zank-app are all absent, and puts
# everything back at the end. Between: the mail service's command run as
# its unit says against a loopback relay, and a reinstall while a session
# is open.
#   deb_package_test.sh SOURCE-DIR TELNET-CLIENT
set -eu

source_dir=$(realpath "$1")
client=$(realpath "$2")
inbox=/var/lib/zank-app/inbox
units=/lib/systemd/system

skip() {
  echo "skipped: $1"
  exit 77
}
fail() {
  echo "FAILED: $1" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || skip "installing packages needs root"
for tool in dpkg-buildpackage dh lintian apt-get npm unshare ip systemd-analyze systemd-socket-activate setpriv msmtp pgrep nginx openssl node; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
# Debian's python3, whatever python3 comes first on PATH.
python=/usr/bin/python3
"$python" -c 'import aiosmtpd' 2>/dev/null || skip "aiosmtpd is not installed (python3-aiosmtpd)"
for package in zank-app zank-app-web; do
  if dpkg -s "$package" >/dev/null 2>&1; then skip "$package is installed already"; fi
done
for account in apply zank-mail; do
  if getent passwd "$account" >/dev/null; then skip "the account $account exists already"; fi
done
if getent group zank-readers >/dev/null; then skip "the group zank-readers exists already"; fi
[ ! -e /var/lib/zank-app ] || skip "/var/lib/zank-app exists already"

work=$(mktemp -d /tmp/zank-deb-XXXXXX)
server=
smtpd=
holder=
nginx=
restore() {
  for pid in $holder $server $smtpd $nginx; do kill "$pid" 2>/dev/null || true; done
  apt-get purge -y -qq zank-app-web zank-app >/dev/null 2>&1 || true
  userdel apply >/dev/null 2>&1 || true
  userdel zank-mail >/dev/null 2>&1 || true
  groupdel zank-readers >/dev/null 2>&1 || true
  groupdel apply >/dev/null 2>&1 || true
  rm -rf /var/lib/zank-app /var/lib/zank-app-mail "$work"
}
trap restore EXIT
trap 'exit 1' HUP INT TERM

# The tree without its build folders or git; npm ci with the network, then
# the package build with none.
mkdir "$work/src"
tar -C "$source_dir" --exclude='./build*' --exclude=./.git --exclude=./obj-* -cf - . | tar -C "$work/src" -xf -
make -C "$work/src" --no-print-directory build-node/npm-ci.stamp >"$work/npm.log" 2>&1 || { cat "$work/npm.log"; fail "npm ci"; }
DEB_BUILD_OPTIONS=parallel=4 unshare -n sh -c 'ip link set lo up && make -C "$1" --no-print-directory deb' sh "$work/src" \
  >"$work/build.log" 2>&1 || { tail -n 60 "$work/build.log"; fail "the package build without network"; }
cd "$work"
set -- zank-app_*.changes
[ -f "$1" ] || fail "no .changes"
changes=$1
lintian --fail-on error,warning "$changes" || fail "lintian on $changes"
for deb in zank-app_*_*.deb zank-app-web_*_all.deb zank-app-dbgsym_*_*.deb; do
  [ -f "$deb" ] || fail "no $deb"
done
# The program links the system's libraries; its Depends come from them.
depends=$(dpkg-deb -f zank-app_*_*.deb Depends)
for library in libtelnet2 libtinfo6; do
  case $depends in *"$library"*) ;; *) fail "Depends names no $library: $depends" ;; esac
done
# The page goes with nginx and the program of its own version.
web_depends=$(dpkg-deb -f zank-app-web_*_all.deb Depends)
version=$(dpkg-deb -f zank-app_*_*.deb Version)
case $web_depends in *"zank-app (= $version)"*) ;; *) fail "zank-app-web needs no zank-app (= $version): $web_depends" ;; esac
case ", $web_depends," in *", nginx,"*) ;; *) fail "zank-app-web needs no nginx: $web_depends" ;; esac
# Only the page's own files and xterm.js go along, never a test tool.
if dpkg-deb -c zank-app-web_*_all.deb | grep -q puppeteer; then fail "zank-app-web holds puppeteer"; fi
# A file log rotates as the package leaves it, should the operator choose one.
dpkg-deb -c zank-app_*_*.deb | grep -q ' ./etc/logrotate.d/zank-app$' || fail "zank-app has no logrotate.d snippet"

install_both() {
  apt-get install -y -qq --no-install-recommends "$work"/zank-app_*_*.deb "$work"/zank-app-web_*_all.deb \
    >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install"; }
}
install_both

# The accounts and the inbox.
entry=$(getent passwd apply)
case $entry in
  *:/var/lib/zank-app:/usr/libexec/zank-app/zank-app-login) ;;
  *) fail "apply is $entry" ;;
esac
[ "$(getent shadow apply | cut -d: -f2)" = "" ] || fail "apply's password is not empty"
case ",$(getent group zank-readers | cut -d: -f4)," in *,zank-mail,*) ;; *) fail "zank-mail is not in zank-readers" ;; esac
[ "$(stat -c '%U:%G %a' "$inbox")" = "apply:zank-readers 2750" ] || fail "the inbox is $(stat -c '%U:%G %a' "$inbox")"

# The units as systemd reads them, and the session's sandbox.
report=$(systemd-analyze verify "$units"/zank-app.socket "$units"/zank-app@.service "$units"/zank-app-mail.path \
  "$units"/zank-app-mail.service "$units"/zank-app-mail.timer "$units"/zank-app-web.socket "$units"/zank-app-web@.service \
  2>&1) || fail "systemd-analyze verify: $report"
[ -z "$report" ] || fail "systemd-analyze verify: $report"
level=$(systemd-analyze security --offline=yes --no-pager "$units"/zank-app@.service |
  sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
[ -n "$level" ] && awk -v l="$level" 'BEGIN { exit !(l <= 1.0) }' || fail "the session unit's exposure is ${level:-unknown}"

# The web door's site, a conffile, as nginx reads it with a certificate in
# the place it names; the package enables it nowhere.
site=/etc/nginx/sites-available/zank-app-web.nginx
grep -qx "$site" /var/lib/dpkg/info/zank-app-web.conffiles || fail "$site is no conffile of zank-app-web"
[ ! -e /etc/nginx/sites-enabled/zank-app-web.nginx ] || fail "the package enabled its nginx site"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=apply.example.org \
  -keyout /etc/zank-app/tls.key -out /etc/zank-app/tls.crt >"$work/openssl.log" 2>&1 || { cat "$work/openssl.log"; fail "openssl req"; }
mkdir "$work/nginx"
printf 'pid %s/nginx.pid;\nevents {}\nhttp {\n    include %s;\n}\n' "$work/nginx" "$site" >"$work/nginx/nginx.conf"
nginx -t -q -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" >"$work/nginx.log" 2>&1 ||
  { cat "$work/nginx.log"; fail "nginx -t with the site"; }

# Maintainer scripts: no unit started, none enabled but where it was before.
for script in /var/lib/dpkg/info/zank-app.* /var/lib/dpkg/info/zank-app-web.*; do
  case $script in *.list | *.md5sums | *.conffiles | *.triggers) continue ;; esac
  if grep -Eq "(deb-systemd-invoke|systemctl).*(start|restart)" "$script"; then fail "$script starts a unit"; fi
  awk '/deb-systemd-helper (--quiet )?enable/ && prev !~ /was-enabled/ { bad = 1 } NF && $1 !~ /^#/ { prev = $0 } END { exit bad }' \
    "$script" || fail "$script enables a unit"
done

# One telnet session as the installed units run it: the service's ExecStart
# as its User, with its UMask and no network, on each connection the
# socket's port would accept.
setting() { sed -n "s/^$1=//p" "$units/$2" | tail -n 1; }
port=$((20000 + $$ % 20000))
serve() {
  exec_start=$(setting ExecStart zank-app@.service)
  user=$(setting User zank-app@.service)
  group=$(setting Group zank-app@.service)
  umask=$(setting UMask zank-app@.service)
  # shellcheck disable=SC2086 # the unit's command line, split at blanks as systemd does
  systemd-socket-activate --listen="127.0.0.1:$port" --accept --inetd \
    unshare -n setpriv --reuid="$user" --regid="$group" --init-groups sh -c 'umask "$1" && shift && exec "$@"' sh "$umask" \
    $exec_start >"$work/server.log" 2>&1 &
  server=$!
  tries=0
  until grep -q "Listening" "$work/server.log" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || { cat "$work/server.log"; fail "no listener on $port"; }
    sleep 0.1
  done
}
stop_serving() {
  kill "$server"
  wait "$server" 2>/dev/null || true
  server=
}
serve
"$client" --port "$port" --session 0 --mode full || { cat "$work/server.log"; fail "the telnet session"; }
stop_serving
set -- "$inbox"/*-ZANK-APP.*
[ $# -eq 1 ] && [ -f "$1" ] || fail "the inbox holds: $(ls -A "$inbox")"
application=$1
[ "$(stat -c '%a %U:%G' "$application")" = "640 apply:zank-readers" ] ||
  fail "$application is $(stat -c '%a %U:%G' "$application")"

# The web door as the installed units and site run it: the session unit's
# ExecStart as its User on each connection of a socket with the socket
# unit's group and mode, behind nginx with the installed site on a loopback
# port (its socket in the work folder). The installed configuration names
# no origin, so every upgrade is refused; with the page's origin set, one
# is let in and logged by the address nginx saw.
web_port=$((port + 2))
web_socket=$work/web.sock
chmod 711 "$work"
sed -e "s|listen 443 ssl;|listen 127.0.0.1:$web_port ssl;|" -e '/listen \[::\]:443/d' \
  -e "s|unix:/run/zank-app/web.sock:|unix:$web_socket:|" "$site" >"$work/nginx/site.conf"
cat >"$work/nginx/nginx.conf" <<CONF
pid $work/nginx/nginx.pid;
user www-data;
events {}
http {
    access_log $work/nginx/access.log;
    include $work/nginx/site.conf;
}
CONF
web_user=$(setting User zank-app-web@.service)
# shellcheck disable=SC2046 # the unit's command line, split at blanks as systemd does
systemd-socket-activate --listen="$web_socket" --accept --inetd \
  unshare -n setpriv --reuid="$web_user" --regid="$(setting Group zank-app-web@.service)" --init-groups \
  sh -c 'umask "$1" && shift && exec "$@"' sh "$(setting UMask zank-app-web@.service)" \
  $(setting ExecStart zank-app-web@.service) >"$work/web.log" 2>&1 &
server=$!
tries=0
until [ -S "$web_socket" ]; do
  tries=$((tries + 1))
  [ "$tries" -lt 100 ] || { cat "$work/web.log"; fail "no web socket"; }
  sleep 0.1
done
chgrp "$(setting SocketGroup zank-app-web.socket)" "$web_socket"
chmod "$(setting SocketMode zank-app-web.socket)" "$web_socket"
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" -g 'daemon off;' &
nginx=$!
# The status nginx answers an upgrade from ORIGIN with, the connection
# held until the session's first message when it is let in.
upgrade() {
  node -e '
    const [port, origin] = process.argv.slice(1);
    const socket = require("node:tls").connect({ host: "127.0.0.1", port, rejectUnauthorized: false });
    const timer = setTimeout(() => { console.log("no answer"); process.exit(1); }, 20000);
    let got = Buffer.alloc(0);
    socket.on("secureConnect", () => socket.write(`GET /socket HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`
      + `Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n`
      + `Sec-WebSocket-Key: WmFOSyBhcHBsaWNhbnQhIQ==\r\nOrigin: ${origin}\r\n\r\n`));
    socket.on("data", (bytes) => {
      got = Buffer.concat([got, bytes]);
      const end = got.indexOf("\r\n\r\n");
      if (end < 0) return;
      const status = got.subarray(0, end).toString().split(" ")[1];
      if (status === "101" && got.length === end + 4) return;
      console.log(status);
      clearTimeout(timer);
      socket.destroy();
    });
    socket.on("error", (error) => { console.log(error.code); process.exit(1); });
  ' "$web_port" "$1"
}
tries=0
until "$python" -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1).close()' "$web_port" 2>/dev/null; do
  tries=$((tries + 1))
  [ "$tries" -lt 100 ] || { cat "$work/nginx/error.log"; fail "no nginx on $web_port"; }
  sleep 0.1
done
origin=https://127.0.0.1:$web_port
[ "$(upgrade "$origin")" = 403 ] || { cat "$work/web.log"; fail "an upgrade with no origin configured was let in"; }
grep -q "event=end how=web .*reason=origin status=1" "$work/web.log" || { cat "$work/web.log"; fail "no refusal logged"; }
cp /etc/zank-app/zank-app.conf "$work/zank-app.conf"
printf 'web-origin = %s\n' "$origin" >>/etc/zank-app/zank-app.conf
[ "$(upgrade "$origin")" = 101 ] || { cat "$work/web.log" "$work/nginx/error.log"; fail "the page's origin was refused"; }
[ "$(upgrade https://other.example.com)" = 403 ] || fail "another site's origin was let in"
grep -q "event=start how=web peer=127.0.0.1 port=- via=web" "$work/web.log" || { cat "$work/web.log"; fail "no web session's start"; }
cp "$work/zank-app.conf" /etc/zank-app/zank-app.conf
kill "$nginx"
wait "$nginx" 2>/dev/null || true
nginx=
stop_serving
rm /etc/zank-app/tls.key /etc/zank-app/tls.crt

# The group's members read it; nobody else even lists the inbox.
listing=$(setpriv --reuid=nobody --regid=nogroup --groups=zank-readers /usr/bin/zank-app --list "$inbox" 2>&1) ||
  fail "--list as a reader: $listing"
case $listing in *"${application##*/}"*) ;; *) fail "--list shows no ${application##*/}: $listing" ;; esac
if setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/bin/zank-app --list "$inbox" >/dev/null 2>&1; then
  fail "--list reads the inbox outside zank-readers"
fi

# The mail timer's service: its ExecStart as its User and Group, with its
# StateDirectory and the operator's mail.conf, msmtp sending to a loopback
# relay. A run with the relay down fails and records nothing, the next
# mails the application, and one after that mails nothing.
mail_port=$((port + 1))
mail_state=/var/lib/$(setting StateDirectory zank-app-mail.service)
[ "$(stat -c '%U %a' "$mail_state")" = "zank-mail 700" ] || fail "$mail_state is $(stat -c '%U %a' "$mail_state" 2>&1)"
[ "$(setting EnvironmentFile zank-app-mail.service)" = /etc/zank-app/mail.conf ] || fail "the mail service reads no mail.conf"
cat >/etc/zank-app/mail.conf <<CONF
ZANK_APP_MAIL_TO=readers@example.org
ZANK_APP_MAIL_FROM=zank-app@example.org
SENDMAIL=/usr/bin/msmtp --host=127.0.0.1 --port=$mail_port --auth=off --tls=off --from=zank-app@example.org
CONF
run_mail() {
  set --
  while IFS= read -r line; do
    case $line in '' | '#'*) continue ;; esac
    set -- "$@" "$line"
  done </etc/zank-app/mail.conf
  # shellcheck disable=SC2046 # the unit's command line, split at blanks as systemd does
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/nonexistent STATE_DIRECTORY="$mail_state" "$@" \
    setpriv --reuid="$(setting User zank-app-mail.service)" --regid="$(setting Group zank-app-mail.service)" \
    --init-groups $(setting ExecStart zank-app-mail.service) >>"$work/mail.log" 2>&1
}
maildir=$work/maildir
mailed() { find "$maildir/new" -type f 2>/dev/null | wc -l; }
if run_mail; then fail "the mail service succeeded with the relay down"; fi
[ -z "$(ls -A "$mail_state")" ] || fail "the failed run recorded: $(ls -A "$mail_state")"
"$python" -m aiosmtpd -n -l "127.0.0.1:$mail_port" -c aiosmtpd.handlers.Mailbox "$maildir" >"$work/smtpd.log" 2>&1 &
smtpd=$!
tries=0
until "$python" -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1).close()' "$mail_port" 2>/dev/null; do
  tries=$((tries + 1))
  [ "$tries" -lt 100 ] || { cat "$work/smtpd.log"; fail "no mail relay on $mail_port"; }
  sleep 0.1
done
run_mail || { cat "$work/mail.log"; fail "the mail service with the relay up"; }
[ "$(mailed)" -eq 1 ] || fail "the relay holds $(mailed) messages, not 1"
[ -e "$mail_state/${application##*/}" ] || fail "the mail service recorded: $(ls -A "$mail_state")"
grep -q "^To: readers@example.org" "$maildir"/new/* || fail "the message is not to mail.conf's address"
run_mail || { cat "$work/mail.log"; fail "the mail service's second run"; }
[ "$(mailed)" -eq 1 ] || fail "the second run mailed again: $(mailed) messages"
kill "$smtpd"
wait "$smtpd" 2>/dev/null || true
smtpd=
# The operator's file, which dpkg does not know and a purge would keep.
rm /etc/zank-app/mail.conf

# Purge: no conffile and no unit left, the state folder gone, the inbox kept.
apt-get purge -y -qq zank-app-web zank-app >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get purge"; }
[ ! -e /etc/zank-app ] || fail "/etc/zank-app is left: $(ls -A /etc/zank-app)"
set -- "$units"/zank-app*
[ ! -e "$1" ] || fail "units left: $*"
[ ! -e /etc/nginx/sites-available/zank-app-web.nginx ] || fail "the nginx site is left"
[ ! -e /var/lib/zank-app-mail ] || fail "/var/lib/zank-app-mail is left"
[ -f "$application" ] || fail "purge took the application"

# Installed again over the kept inbox and accounts.
install_both
[ -f "$application" ] && [ "$(stat -c '%U:%G %a' "$inbox")" = "apply:zank-readers 2750" ] ||
  fail "the reinstall: $(ls -l "$application" 2>&1), the inbox $(stat -c "%U:%G %a" "$inbox" 2>&1)"
[ -f "$units/zank-app.socket" ] && [ -f /etc/zank-app/zank-app.conf ] || fail "the reinstall put no units or conffile"

# A reinstall while a session is open: the applicant, away at the start of
# their session, goes on once the reinstall is over, and the session takes
# their whole application.
serve
: >"$work/hold"
"$client" --port "$port" --session 2 --mode full --hold "$work/hold" >"$work/held.log" 2>&1 &
holder=$!
tries=0
until session=$(pgrep -P "$server"); do
  tries=$((tries + 1))
  [ "$tries" -lt 100 ] || { cat "$work/held.log" "$work/server.log"; fail "the held session never started"; }
  sleep 0.1
done
apt-get install -y -qq --reinstall "$work"/zank-app_*_*.deb >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "the reinstall during a session"; }
kill -0 "$session" 2>/dev/null || fail "the reinstall ended the open session"
# It still runs the program it started with, which the reinstall replaced.
case $(readlink "/proc/$session/exe") in *" (deleted)") ;; *) fail "the reinstall replaced no program under the session" ;; esac
rm "$work/hold"
wait "$holder" || { cat "$work/held.log" "$work/server.log"; fail "the session open during the reinstall"; }
holder=
set -- "$inbox"/*-ZANK-APP.*
[ $# -eq 2 ] || fail "after the reinstall the inbox holds: $(ls -A "$inbox")"
tries=0
while kill -0 "$session" 2>/dev/null; do
  tries=$((tries + 1))
  [ "$tries" -lt 100 ] || fail "the held session outlived its connection"
  sleep 0.1
done
stop_serving
echo "the packages build, install, serve over telnet and the web door, mail, purge, install again and reinstall under a session"
