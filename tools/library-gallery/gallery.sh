#!/usr/bin/env bash
# The library's models as the stage draws them: opens every model with the script the library
# writes for it on the real stage under a private display, and writes
#   <out>/<id>.jpg     the card's picture of each model,
#   <out>/sheet.jpg    a contact sheet of them all, each with its id,
#   <out>/page/<id>.jpg the small pictures of the main window's Library page (320 x 240).
#   tools/library-gallery/gallery.sh <build-folder> <out-folder> [--page]
# With --page the small pictures are also copied to web/src/main/library/pictures/, from
# where the front end's build serves them as library/<id>.jpg. BRISKLET_LIBRARY_ONLY=<id>,...
# draws only those models and keeps the other pictures.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
[ $# -ge 2 ] || { echo "usage: $0 <build-folder> <out-folder> [--page]" >&2; exit 2; }
build=$(cd "$1" && pwd)
out=$(mkdir -p "$2" && cd "$2" && pwd)
page=${3:-}
test_binary="$build/tests/library/library_stage_test"
[ -x "$test_binary" ] || { echo "gallery: build the target library_stage_test first" >&2; exit 2; }

mkdir -p "$out/page"
if [ -z "${BRISKLET_LIBRARY_ONLY:-}" ]; then rm -f "$out"/*.jpg "$out/page"/*.jpg; fi
BRISKLET_LIBRARY_GALLERY="$out" timeout 600 "$root/scripts/with-display" "$test_binary" \
  --gtest_filter='LibraryStage.*' || echo "gallery: the stage test failed; the pictures it took are kept" >&2

shots=()
for f in "$out"/*.jpg; do
  [ -e "$f" ] || continue
  [ "$(basename "$f")" = sheet.jpg ] && continue
  id=$(basename "$f" .jpg)
  shots+=(-label "$id" "$f")
  # The card is 620 x 460 with its title above and its caption below the model: the band
  # between them, cut to what is drawn on the dark card and set in a 4:3 tile with a margin.
  convert "$f" -crop 620x382+0+34 +repage -fuzz 7% -trim +repage -resize 300x225 \
    -background '#161618' -gravity center -extent 320x240 -strip -quality 70 \
    -sampling-factor 4:2:0 "$out/page/$id.jpg"
done
[ ${#shots[@]} -gt 0 ] || { echo "gallery: no pictures" >&2; exit 1; }
montage "${shots[@]}" -tile 8x -geometry 240x180+4+4 -background '#ddd' -quality 85 "$out/sheet.jpg"
echo "gallery: $(( ${#shots[@]} / 3 )) models in $out (sheet.jpg)"

if [ "$page" = "--page" ]; then
  dest="$root/web/src/main/library/pictures"
  mkdir -p "$dest"
  [ -n "${BRISKLET_LIBRARY_ONLY:-}" ] || rm -f "$dest"/*.jpg
  cp "$out/page"/*.jpg "$dest/"
  echo "gallery: page pictures in $dest ($(du -sh "$dest" | cut -f1))"
fi
