#!/usr/bin/env bash
# Starts the real window under a virtual display, in a network namespace of its own (so the
# start-up probe of the online service never leaves the machine), with fresh data and
# configuration folders; passes once the core is ready, the page has called a command, and the
# window is still up some seconds later without any sanitizer report.
# Skipped, or failed under scripts/test, when xvfb-run or a private network namespace is not
# available (scripts/cannot-run).
set -uo pipefail
program="$(realpath "$1")"
cannot_run="$(dirname "$0")/../../scripts/cannot-run"
command -v xvfb-run >/dev/null 2>&1 || exec "$cannot_run" "xvfb-run is missing"
unshare -n true 2>/dev/null || exec "$cannot_run" "no private network namespace"

work="$(mktemp -d)"
log="$work/stderr.log"
cleanup() {
  [ -n "${pid:-}" ] && kill -- "-$pid" 2>/dev/null
  wait "${pid:-}" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cd "$work"
: >"$log"
# The display's address is written out so that the window's properties can be read from here.
XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" ZELTO_LOG="info,zelto_desktop_lib=debug" \
  setsid unshare -n xvfb-run -a bash -c \
  'printf "%s\n%s\n" "$DISPLAY" "$XAUTHORITY" >"$3.tmp" && mv "$3.tmp" "$3"; exec "$1" 2>"$2" >/dev/null' \
  _ "$program" "$log" "$work/display" &
pid=$!

# Ready once the core has started and the page has called a command.
ready=""
for _ in $(seq 1 180); do
  if grep -q "Zelto Desktop 0.3.0 ready; local server 0.0.0.0:" "$log" &&
     grep -q "page call app_status" "$log"; then
    ready=1
    break
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.5
done
if [ -z "$ready" ]; then
  echo "window smoke: the program did not get ready" >&2
  cat "$log" >&2
  exit 1
fi

# A fault after the first command (a sanitizer report ends the process) must fail the test too:
# the window has to stay up, and nothing may have been reported. The script engine of the window
# process is torn down about ten seconds after the last call, which is where such a fault showed.
sleep 15
if ! kill -0 "$pid" 2>/dev/null; then
  echo "window smoke: the window ended after its first command" >&2
  cat "$log" >&2
  exit 1
fi
if grep -Eq "runtime error:|ERROR: (Address|Leak|Undefined)Sanitizer|SUMMARY: [A-Za-z]+Sanitizer" "$log"; then
  echo "window smoke: the window reported a sanitizer fault" >&2
  cat "$log" >&2
  exit 1
fi
# The window carries the program's icon and the class of the name it was started under.
if command -v xwininfo >/dev/null 2>&1 && command -v xprop >/dev/null 2>&1; then
  export DISPLAY XAUTHORITY
  { read -r DISPLAY; read -r XAUTHORITY; } <"$work/display"
  window="$(xwininfo -root -tree | grep -m1 '"Zelto": ("zelto-desktop" ' || true)"
  if [ -z "$window" ]; then
    echo "window smoke: no window \"Zelto\" of class zelto-desktop" >&2
    xwininfo -root -tree >&2
    exit 1
  fi
  # The icon property begins with the width and height of its first image.
  icon="$(xprop -id "$(awk '{ print $1 }' <<<"$window")" -notype -f _NET_WM_ICON 32c ' $0 $1' _NET_WM_ICON)"
  if [ "$icon" != "_NET_WM_ICON 256 256" ]; then
    echo "window smoke: the window has no 256-pixel icon: $icon" >&2
    exit 1
  fi
fi
echo "window smoke: ready, the page reached the commands, the window stayed up with its icon"
exit 0
