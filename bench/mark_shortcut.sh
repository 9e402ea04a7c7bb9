#!/usr/bin/env bash
# mark_shortcut.sh BRISKLET BENCH_DIR [RUNS] [PRESSES]: the ask shortcut to the marking
# window on the screen, beside its floor, on the current display (scripts/with-display
# bench/mark_shortcut.sh build/src/brisklet build/bench). In turns, RUNS times (default 3):
# brisklet from fresh home and XDG folders, once its pages have made their first calls and
# 2 s have passed, then bench/bare_mark, a bare GTK program mapping a pre-built transparent
# window on a key grab. For each, bench/mark_map_probe presses Alt+Shift+E PRESSES times
# (default 20) and times each press to the map of the window, Escape between presses. A
# plain window of another program is in front, as the window the user was working in: it is
# brought to the front again once brisklet's main window has come up over it, so that each
# press reads another program's window as a user's does.
# Prints each run's first press and the median of the others, then the medians of those
# over the runs and their ratio.
set -euo pipefail
app="$(realpath "$1")"
dir="$(realpath "$2")"
runs="${3:-3}"
presses="${4:-20}"

# On a display of its own the bench switches the session's accessibility on, as a user of
# the program has: the front window's text is then read as it would be on their desktop.
if [ -n "${BRISKLET_OWN_DISPLAY:-}" ] && [ "$BRISKLET_OWN_DISPLAY" = "${DISPLAY:-}" ]; then
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null
fi
front_out="$(mktemp)"
"$dir/bare_mark" --front >"$front_out" 2>/dev/null &
front=$!
trap 'kill $front 2>/dev/null || true; rm -f "$front_out"' EXIT
# to_front: brings the front window forward and waits until it has the focus.
to_front() {
  local before
  before=$(grep -c front "$front_out" || true)
  kill -USR1 "$front"
  for _ in $(seq 1 100); do
    [ "$(grep -c front "$front_out" || true)" -gt "$before" ] && return 0
    sleep 0.05
  done
  echo "the front window did not get the focus" >&2
  exit 1
}
until grep -q front "$front_out"; do sleep 0.05; done

probe() {  # OUT: runs the probe, its output in OUT; a probe that fails ends the bench
  "$dir/mark_map_probe" "$presses" >"$1" || { cat "$1" >&2; echo "the probe failed" >&2; exit 1; }
}
# timed PID PATTERN FILE SETTLE OUT [FRONT]: once PATTERN shows in FILE and SETTLE seconds
# have passed (and, with FRONT, the front window is in front again), probes the program PID,
# which is ended after.
timed() {
  until grep -q "$2" "$3" 2>/dev/null; do
    kill -0 "$1" 2>/dev/null || { echo "the program ended early" >&2; exit 1; }
    sleep 0.05
  done
  sleep "$4"
  if [ -n "${6:-}" ]; then to_front; sleep 0.5; fi
  probe "$5"
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
result() {  # OUT: prints "FIRST MEDIAN" of a probe's output
  tail -n1 "$1" | sed -E 's/first ([0-9.]+) ms, median of the rest ([0-9.]+) ms/\1 \2/'
}

ours=() floors=() ours_first=() floors_first=()
for i in $(seq 1 "$runs"); do
  root="$(mktemp -d)"
  export HOME="$root/home" XDG_STATE_HOME="$root/state" XDG_DATA_HOME="$root/data" \
    XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/run"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME/app.brisklet.mac" && chmod 700 "$XDG_RUNTIME_DIR"
  # The first start's tour would take the shortcut for its own step.
  echo '{"tourShown": true}' >"$XDG_DATA_HOME/app.brisklet.mac/settings.json"
  "$app" >/dev/null 2>&1 &
  log="$XDG_STATE_HOME/app.brisklet.mac/brisklet.log"
  timed "$!" "first call from mark" "$log" 2 "$root/ours.out" front
  read -r f m <<<"$(result "$root/ours.out")"
  read_fronts=$(grep -c "mark: in front:" "$log" || true)
  [ "$read_fronts" -eq "$presses" ] ||
    echo "run $i: the front window was read at $read_fronts presses of $presses" >&2
  "$dir/bare_mark" >"$root/bare.out" 2>/dev/null &
  timed "$!" ready "$root/bare.out" 1 "$root/floor.out"
  read -r bf bm <<<"$(result "$root/floor.out")"
  [ -n "${BRISKLET_KEEP:-}" ] || rm -rf "$root"
  ours+=("$m") floors+=("$bm") ours_first+=("$f") floors_first+=("$bf")
  echo "run $i: brisklet first ${f} ms, then ${m} ms; bare first ${bf} ms, then ${bm} ms"
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
m=$(median "${ours[@]}") b=$(median "${floors[@]}")
mf=$(median "${ours_first[@]}") bf=$(median "${floors_first[@]}")
echo "median: brisklet ${m} ms (first press ${mf} ms), bare ${b} ms (first press ${bf} ms)," \
  "ratio $(python3 -c "print(f'{$m/$b:.2f}')") (first press $(python3 -c "print(f'{$mf/$bf:.2f}')"))"
