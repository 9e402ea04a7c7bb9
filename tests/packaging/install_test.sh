#!/usr/bin/env bash
# install_test.sh BUILD_DIR SOURCE_DIR: installs the build into a prefix of its own and checks
# what the desktop sees of it: a valid desktop entry, the icon at every theme size and to
# scale, the desktop and icon caches brought up to date, and the windows of the installed
# program carrying the class the entry's StartupWMClass names (so docks group them under it).
set -euo pipefail
build="$1"
src="$2"
fail() { echo "FAILED: $*" >&2; exit 1; }

command -v desktop-file-validate >/dev/null ||
  fail "desktop-file-validate is missing (scripts/setup installs desktop-file-utils)"
entry="$src/packaging/app.brisklet.mac.desktop"
desktop-file-validate "$entry" || fail "the desktop entry does not validate"

prefix="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$prefix"
}
trap cleanup EXIT
cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log" >&2; fail "cmake --install"; }
rm -f "$prefix.log"
share="$prefix/share"

installed="$share/applications/app.brisklet.mac.desktop"
[ -f "$installed" ] || fail "no desktop entry in $share/applications"
desktop-file-validate "$installed" || fail "the installed desktop entry does not validate"

# Every size the theme looks in, each PNG as large as its folder says, and the scalable one.
python3 - "$share/icons/hicolor" <<'PY' || fail "the icons"
import struct, sys, xml.etree.ElementTree as ET
from pathlib import Path
root = Path(sys.argv[1])
for size in (16, 24, 32, 48, 64, 128, 256):
    path = root / f"{size}x{size}" / "apps" / "app.brisklet.mac.png"
    head = path.read_bytes()[:24]
    assert head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    w, h = struct.unpack(">II", head[16:24])
    assert (w, h) == (size, size), f"{path} is {w}x{h}"
svg = ET.parse(root / "scalable" / "apps" / "app.brisklet.mac.svg").getroot()
assert svg.tag.endswith("svg") and svg.get("viewBox"), "the scalable icon has no viewBox"
PY

# The caches, where their tools exist (scripts/setup installs both).
if command -v update-desktop-database >/dev/null; then
  grep -q "x-scheme-handler/app.brisklet.desktop=app.brisklet.mac.desktop" "$share/applications/mimeinfo.cache" ||
    fail "the desktop database does not know the deep-link scheme"
fi
if command -v gtk-update-icon-cache >/dev/null; then
  [ -s "$share/icons/hicolor/icon-theme.cache" ] || fail "no icon cache"
fi

# The installed program's window class.
want="$(sed -n 's/^StartupWMClass=//p' "$entry")"
[ -n "$want" ] || fail "the desktop entry has no StartupWMClass"
"$prefix/bin/brisklet" >"$HOME/brisklet.out" 2>&1 &
pid=$!
got=""
for _ in $(seq 1 300); do
  for w in $(xprop -root _NET_CLIENT_LIST 2>/dev/null | sed -n 's/.*# //p' | tr -d ','); do
    if [ "$(xprop -id "$w" _NET_WM_PID 2>/dev/null | sed -n 's/.* = //p')" = "$pid" ]; then
      got="$(xprop -id "$w" WM_CLASS | sed -n 's/.* = "[^"]*", "\([^"]*\)"$/\1/p')"
      break 2
    fi
  done
  kill -0 "$pid" 2>/dev/null || { cat "$HOME/brisklet.out" >&2; fail "the installed program ended"; }
  sleep 0.1
done
[ -n "$got" ] || { cat "$HOME/brisklet.out" >&2; fail "no window of the installed program within 30 s"; }
[ "$got" = "$want" ] || fail "the windows' class is \"$got\", the desktop entry names \"$want\""
echo "packaging: entry, icons, caches and window class ($got) are in order"
