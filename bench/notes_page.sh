#!/usr/bin/env bash
# notes_page.sh BUILD [COUNTS...] [-- RUNS]: the Notes page with 1,000 / 10,000 / 100,000
# notes (bench/notes_page_bench.cpp), each count RUNS times (default 3), on a display of its
# own. Prints each run, the medians, the ratios against the smallest count and the memory
# growth per 10,000 notes. The generated stores are removed at the end.
set -euo pipefail
build="$(realpath "${1:-build}")"
shift || true
counts=()
runs=3
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then runs="$2"; break; fi
  counts+=("$1"); shift
done
[ ${#counts[@]} -gt 0 ] || counts=(1000 10000 100000)
here="$(cd "$(dirname "$0")/.." && pwd)"
export NOTES_PAGE_BENCH_DIR="${NOTES_PAGE_BENCH_DIR:-$(mktemp -d /tmp/notes-page-bench.XXXXXX)}"
trap 'rm -rf "$NOTES_PAGE_BENCH_DIR"' EXIT
out="$NOTES_PAGE_BENCH_DIR/runs.txt"
: > "$out"
for c in "${counts[@]}"; do
  for r in $(seq 1 "$runs"); do
    "$here/scripts/with-display" "$build/bench/notes_page_bench" "$c" 2>/dev/null | tee -a "$out" || true
  done
done
python3 - "$out" <<'PY'
import sys, statistics, re
rows = {}
for line in open(sys.argv[1]):
    kv = dict(re.findall(r"(\w+)=(\S+)", line))
    if "notes" in kv:
        rows.setdefault(int(kv["notes"]), []).append(kv)
med = {}
for n, rs in sorted(rows.items()):
    f = lambda k: statistics.median(float(r[k]) for r in rs)
    med[n] = {k: f(k) for k in ("first_screen_ms", "max_block_ms", "pss_before_mb", "pss_after_mb", "pss_peak_mb")}
    med[n]["growth"] = med[n]["pss_after_mb"] - med[n]["pss_before_mb"]
    empty = max(float(r["empty_shown_ms"]) for r in rs)
    m = med[n]
    print(f"median {n:>6} notes: first screen {m['first_screen_ms']:.0f} ms, longest main-loop block "
          f"{m['max_block_ms']:.1f} ms, PSS {m['pss_before_mb']:.0f} -> {m['pss_after_mb']:.0f} MB "
          f"(+{m['growth']:.0f}, peak {m['pss_peak_mb']:.0f}), \"No notes here.\" shown: "
          f"{'no' if empty < 0 else f'at {empty:.0f} ms'}")
if med:
    low = min(med)
    for n in sorted(med):
        if n == low: continue
        a, b = med[low], med[n]
        per10k = (b["growth"] - a["growth"]) / ((n - low) / 10000)
        print(f"ratio {n} / {low}: first screen x{b['first_screen_ms'] / a['first_screen_ms']:.2f}, "
              f"memory growth {per10k:+.1f} MB per 10,000 notes")
PY
