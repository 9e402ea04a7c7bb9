#!/usr/bin/env bash
# package_test.sh BUILD_DIR SOURCE_DIR: builds the Debian package and checks what it asks of
# the machine it goes on: the fonts the pages draw with (which no linked library brings),
# the libraries the program links, and that scripts/setup installs the same fonts.
set -euo pipefail
build="$1"
src="$2"
fail() { echo "FAILED: $*" >&2; exit 1; }
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$out"/*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "no package made"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for p in fonts-noto-color-emoji fonts-noto-cjk libwebkit2gtk-4.1-0 libgtk-3-0; do
  grep -Eq "(^|, )$p( |,|$)" <<<"$depends" || fail "the package does not depend on $p"
done
contents=$(dpkg-deb -c "$deb")
grep -q "\./usr/bin/brisklet$" <<<"$contents" || fail "no program in the package"
# The desktop's caches belong to the machine, made by its own triggers, never to the package.
! grep -Eq "mimeinfo\.cache|icon-theme\.cache" <<<"$contents" || fail "the package carries the desktop's caches"
for p in fonts-noto-color-emoji fonts-noto-cjk; do
  grep -Eq "^[[:space:]]*[^#]*\b$p\b" "$src/scripts/setup" || fail "scripts/setup does not install $p"
done
