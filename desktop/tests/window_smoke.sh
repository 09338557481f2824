#!/usr/bin/env bash
# Starts the real window under a virtual display, in a network namespace of its own (so the
# start-up probe of the online service never leaves the machine), with fresh data and
# configuration folders; passes once the core is ready and the page has called a command.
# Exit 77 (skipped) when xvfb-run or a private network namespace is not available.
set -uo pipefail
program="$(realpath "$1")"
command -v xvfb-run >/dev/null 2>&1 || exit 77
unshare -n true 2>/dev/null || exit 77

work="$(mktemp -d)"
log="$work/stderr.log"
cleanup() {
  [ -n "${pid:-}" ] && kill -- "-$pid" 2>/dev/null
  wait "${pid:-}" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cd "$work"
XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" ZELTO_LOG="info,zelto_desktop_lib=debug" \
  setsid unshare -n xvfb-run -a "$program" 2>"$log" >/dev/null &
pid=$!

for _ in $(seq 1 180); do
  if grep -q "Zelto Desktop 0.3.0 ready; local server 0.0.0.0:" "$log" &&
     grep -q "page call app_status" "$log"; then
    echo "window smoke: ready and the page reached the commands"
    exit 0
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.5
done
echo "window smoke: the program did not get ready" >&2
cat "$log" >&2
exit 1
