#!/usr/bin/env bash
# Pictures of model packs drawn by the stage's engine in a plain web view under a private
# display: four views per model (<out>/<name>-0..3.png, <out>/<name>.png side by side), a
# contact sheet (<out>/sheet.png) and a table of each pack's named pieces, triangles and
# build time, checked against the pack's catalogue line.
#   tools/pack-preview/shoot.sh <out-folder> <name> [<name> ...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd); shift
[ $# -gt 0 ] || { echo "usage: $0 <out-folder> <name>..." >&2; exit 2; }
site=$(mktemp -d)
trap 'rm -rf "$site"' EXIT
NODE_PATH="$root/web/node_modules" "$root/web/node_modules/.bin/esbuild" "$here/entry.ts" \
  --bundle --format=iife --log-level=warning --outfile="$site/brisklet-hq.js"
ln -s "$root/web/src/hq/packs" "$site/packs"
cp "$here/preview.js" "$site/"
cat >"$site/hq.html" <<'HTML'
<!doctype html><html><head><meta charset="utf-8">
<style>html,body{margin:0;height:100%;background:#222;overflow:hidden}#stage{position:absolute;inset:0}</style>
</head><body><div id="stage"></div><script src="brisklet-hq.js"></script><script src="preview.js"></script></body></html>
HTML
rm -f "$out/results.jsonl" "$out"/*.png
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 "$here/serve.py" "$site" "$out" "$port" &
server=$!
models=$(IFS=,; echo "$*")
BRISKLET_NOTIFICATION_SERVER=0 timeout $((60 + 30 * $#)) "$root/scripts/with-display" bash -c '
  /usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser --enable-webgl=true "$0" >/dev/null 2>&1 &
  b=$!; while kill -0 '"$server"' 2>/dev/null; do sleep 0.5; done; kill $b 2>/dev/null || true' \
  "http://127.0.0.1:$port/hq.html?models=$models" || true
kill "$server" 2>/dev/null || true
for name in "$@"; do
  ls "$out/$name"-[0-3].png >/dev/null 2>&1 && montage "$out/$name"-[0-3].png -tile 4x1 -geometry 310x230+2+2 -background '#222' "$out/$name.png"
done
sheet=(); for name in "$@"; do [ -f "$out/$name-0.png" ] && sheet+=(-label "$name" "$out/$name-0.png"); done
[ ${#sheet[@]} -gt 0 ] && montage "${sheet[@]}" -tile 6x -geometry 300x222+4+4 -background '#ddd' "$out/sheet.png"
python3 - "$out/results.jsonl" "$root/web/src/hq/packs/catalog.txt" <<'PY'
import json, sys
catalog = {}
try:
    for line in open(sys.argv[2], encoding="utf-8"):
        if " (" in line and "): " in line:
            catalog[line.split(" (", 1)[0]] = [p.strip() for p in line.split("): ", 1)[1].split(",") if p.strip()]
except FileNotFoundError:
    pass
try:
    rows = [json.loads(l) for l in open(sys.argv[1])]
except FileNotFoundError:
    rows = []
for r in rows:
    missing = [p for p in catalog.get(r["name"], []) if p not in r.get("names", [])]
    print(f'{r["name"]:22} ok={r.get("ok")} build={r.get("buildMs")}ms tris={int(r.get("triangles", 0))} '
          f'meshes={r.get("meshes")} named={len(r.get("names", []))} '
          f'missing-from-catalogue-parts={missing} {r.get("error") or ""}')
PY
