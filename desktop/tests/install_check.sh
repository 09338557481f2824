#!/usr/bin/env bash
# Installs the build with `cmake --install --strip` (as the README says) into a temporary prefix
# and checks what a desktop needs to list the program in its menus: the program, without debug
# information, a valid menu entry naming it and its icon, and the icon in the hicolor theme at
# 32, 128 and 256 pixels and as SVG.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install check: $*" >&2; exit 1; }

cmake --install "$build" --strip --prefix "$prefix" >/dev/null

[ -x "$prefix/bin/zelto-desktop" ] || fail "bin/zelto-desktop is missing or not executable"
if readelf -S --wide "$prefix/bin/zelto-desktop" | grep -q '\.debug_'; then
  fail "bin/zelto-desktop still carries debug information"
fi
entry="$prefix/share/applications/zelto-desktop.desktop"
[ -f "$entry" ] || fail "the menu entry is missing"
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$entry" || fail "the menu entry is not valid"
fi
for line in "Exec=zelto-desktop" "Icon=zelto-desktop" "StartupWMClass=zelto-desktop" "Type=Application"; do
  grep -qx "$line" "$entry" || fail "the menu entry lacks $line"
done

# A PNG's width and height are the big-endian words at bytes 16 and 20 of its header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3*256+$4, $7*256+$8 }'; }
for size in 32 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/zelto-desktop.png"
  [ -f "$icon" ] || fail "the ${size}x${size} icon is missing"
  [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $(png_size "$icon")"
done
grep -q "<svg" "$prefix/share/icons/hicolor/scalable/apps/zelto-desktop.svg" ||
  fail "the scalable icon is missing"
echo "install check: program, menu entry and icons installed"
