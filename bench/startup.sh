#!/usr/bin/env bash
# startup.sh BRISKLET [RUNS] [BENCH_DIR]: start-up and idle memory of brisklet beside its
# floor, on the current display (scripts/with-display bench/startup.sh build/src/brisklet).
# (a) process start to the main page's first call reaching the native side, per run;
# (c) the total PSS of brisklet and its web processes with every window built so far,
#     after 3 s idle (first run only).
# The floor, bench/bare_start (BENCH_DIR, default the build's bench folder), is one bare
# WebKitGTK view loading the same built main page the same way (a secure custom scheme, a
# command bridge at document start, a message handler), with composited drawing available
# to the process as it is to the program's: process start to the page's first command. The two run in turns, each from fresh home and XDG folders. Prints one line per
# run, the medians and their ratio.
set -euo pipefail
app="$(realpath "$1")"
runs="${2:-5}"
bench="$(realpath "${3:-$(dirname "$app")/../bench}")"
dist="$(realpath "$bench/../web/dist")"
fresh() {  # sets up fresh home and XDG folders under a new temporary folder, named in $root
  root="$(mktemp -d)"
  export HOME="$root/home" XDG_STATE_HOME="$root/state" XDG_DATA_HOME="$root/data" \
    XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/run"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}
times=() floors=()
for i in $(seq 1 "$runs"); do
  fresh
  log="$XDG_STATE_HOME/app.brisklet.mac/brisklet.log"
  t0=$(date +%s%N)
  "$app" 2>/dev/null &
  pid=$!
  until [ -f "$log" ] && grep -q "first call from main" "$log"; do
    kill -0 "$pid" 2>/dev/null || { echo "brisklet ended early" >&2; exit 1; }
    sleep 0.002
  done
  t1=$(date +%s%N)
  ms=$(( (t1 - t0) / 1000000 ))
  times+=("$ms")
  pss=""
  if [ "$i" = 1 ]; then
    sleep 3
    pss=$(python3 - "$pid" <<'PY'
import os, sys
root = int(sys.argv[1])
children = {}
for d in os.listdir("/proc"):
    if d.isdigit():
        try:
            ppid = int(open(f"/proc/{d}/stat").read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
        children.setdefault(ppid, []).append(int(d))
todo, seen = [root], []
while todo:
    p = todo.pop()
    seen.append(p)
    todo += children.get(p, [])
total = 0
for p in seen:
    try:
        for line in open(f"/proc/{p}/smaps_rollup"):
            if line.startswith("Pss:"):
                total += int(line.split()[1])
    except OSError:
        pass
print(f"{total / 1024:.0f} MB PSS in {len(seen)} processes")
PY
)
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$root"

  fresh
  t0=$(date +%s%N)
  "$bench/bare_start" "$dist" >"$root/floor.out" 2>/dev/null &
  pid=$!
  until grep -qs "first call" "$root/floor.out"; do
    kill -0 "$pid" 2>/dev/null || { echo "bare_start ended early" >&2; exit 1; }
    sleep 0.002
  done
  t1=$(date +%s%N)
  fms=$(( (t1 - t0) / 1000000 ))
  floors+=("$fms")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$root"
  echo "run $i: first call from main after ${ms} ms${pss:+; idle memory: $pss}; bare view ${fms} ms"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
m=$(median "${times[@]}") f=$(median "${floors[@]}")
echo "median: brisklet ${m} ms, bare view ${f} ms over $runs runs, ratio" \
  "$(python3 -c "print(f'{$m/$f:.2f}')")"
