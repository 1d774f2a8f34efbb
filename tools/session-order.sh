#!/bin/sh
# The functions one telnet session runs (start, negotiation, the title, a
# hang-up), in the order they first run, as the release links them next to
# each other (cmake/session_order.txt): a session then maps a few pages of
# code instead of nearly all of them. Recorded under callgrind from a bench
# build; then, where perf samples, the functions this processor takes that
# the emulated one does not (glibc picks string functions and cache probes
# by processor). Any function missing from the list costs a page fault only.
#   tools/session-order.sh BENCH_BUILD > cmake/session_order.txt
set -eu
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/run.sh" <<SCRIPT
#!/bin/sh
exec valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/callgrind.\$\$" "$build/zank-app" "\$@" 2>/dev/null
SCRIPT
chmod +x "$work/run.sh"
"$build/bench/run_end_bench" "$work/run.sh" "$build/bench/telnet_floor" 1 > /dev/null
# The last session recorded; callgrind names a function once by number, in
# its fn= or cfn= lines, and after that by the number alone.
out=$(ls -t "$work"/callgrind.* | head -n 1)
awk '
  match($0, /^c?fn=\([0-9]+\)/) {
    id = substr($0, index($0, "(") + 1, index($0, ")") - index($0, "(") - 1)
    name = substr($0, RLENGTH + 2)
    if (name != "") names[id] = name
    if ($0 ~ /^fn=/ && (id in names) && !(names[id] in seen)) {
      seen[names[id]] = 1
      split(names[id], base, "'"'"'")
      # Symbols only: not "(below main)" nor an address without one.
      if (base[1] ~ /^[A-Za-z_][A-Za-z0-9_.$]*$/) print base[1]
    }
  }' "$out" > "$work/order"
cat "$work/order"
if perf record -q -e cpu-clock -F 20000 -o "$work/perf.data" -- \
    "$build/bench/run_end_bench" "$build/zank-app" "$build/bench/telnet_floor" 1000 > /dev/null 2>&1; then
  nm "$build/zank-app" | awk 'NF == 3 && $2 ~ /^[tTwW]$/ { print $3 }' | sort -u > "$work/symbols"
  perf script -i "$work/perf.data" --comm zank-app -F ip,sym 2>/dev/null | awk 'NF == 2 { print $2 }' | sort | uniq -c |
    sort -rn | awk '{ print $2 }' | grep -Fxf "$work/symbols" | grep -Fxvf "$work/order" || true
fi
