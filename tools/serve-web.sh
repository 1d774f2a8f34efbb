#!/bin/sh
# The web page on a loopback port for trying it: websockify serving the
# page in front of socat in front of the built program, as deploy/ serves
# it, without TLS. Applications go into BUILD/web-inbox. Ctrl+C stops.
#   tools/serve-web.sh BUILD [PORT]   (the telnet service takes PORT+1)
set -eu
build=$(cd "$1" && pwd)
port=${2:-8023}
telnet_port=$((port + 1))
inbox=$build/web-inbox
mkdir -p "$inbox"
socat "TCP-LISTEN:$telnet_port,bind=127.0.0.1,reuseaddr,fork" "EXEC:$build/zank-app --telnet --inbox $inbox" &
socat_pid=$!
trap 'kill "$socat_pid" 2>/dev/null || true' EXIT INT TERM
echo "The page: http://127.0.0.1:$port/ (the telnet service on 127.0.0.1:$telnet_port, applications in $inbox)"
websockify --web "$build/web-page" "127.0.0.1:$port" "127.0.0.1:$telnet_port"
