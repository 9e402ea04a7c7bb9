#!/usr/bin/env bash
# idle_memory.sh BRISKLET BARE_VIEWS [RUNS]: idle memory of brisklet beside its floor, on
# the current display (scripts/with-display bench/idle_memory.sh build/src/brisklet
# build/bench/bare_views). In turns, RUNS times each (default 3): brisklet from fresh home
# and XDG folders, past its first-launch tour (tourShown set, as after the first start),
# idle 3 s after its last page made its first call; then bare_views with brisklet's windows
# as they are at that moment (each one's size, whether it is see-through (a 32-bit visual)
# and whether it is on the screen), each view drawn as brisklet draws it (see-through ones on
# the screen with accelerated compositing while a compositor runs, all others without; the
# marking window and the pill's drop zone are drawn plainly, see-through or not), plus one
# isolated see-through view for each further web process of brisklet's, idle 3 s after its
# pages loaded. Each side is measured twice: 3 s into that idle, and once it has settled,
# 20 s into it (the JavaScript engine collects on its own timers and the allocators hand
# freed pages back for some seconds after the last page loaded; the floor's pages run no
# script and hold still). The memory is the total PSS of the process and all its children.
# Prints each pair, the medians and their ratios, settled and at 3 s. The PSS of the
# libraries' pages depends on how many other processes on the machine map them at that
# moment (other WebKit programs halve it), so each pair also gives its private part, the
# anonymous and shared-memory pages (Pss_Anon + Pss_Shmem), which other programs do not move.
set -euo pipefail
app="$(realpath "$1")"
bare="$(realpath "$2")"
runs="${3:-3}"

pss_of_tree() {
  python3 - "$1" <<'PY'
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
todo, seen, web = [root], [], 0
while todo:
    p = todo.pop()
    seen.append(p)
    todo += children.get(p, [])
total = 0
private = 0
for p in seen:
    try:
        if open(f"/proc/{p}/comm").read().strip() == "WebKitWebProces":
            web += 1
        for line in open(f"/proc/{p}/smaps_rollup"):
            if line.startswith("Pss:"):
                total += int(line.split()[1])
            elif line.startswith(("Pss_Anon:", "Pss_Shmem:")):
                private += int(line.split()[1])
    except OSError:
        pass
print(f"{total / 1024:.1f} {web} {private / 1024:.1f}")
PY
}

settle=17  # from 3 s into the idle to 20 s
ours=() floors=() ours_private=() floors_private=() ours3=() floors3=() ours_private3=() floors_private3=()
for i in $(seq 1 "$runs"); do
  root="$(mktemp -d)"
  export HOME="$root/home" XDG_STATE_HOME="$root/state" XDG_DATA_HOME="$root/data" \
    XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/run"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME/app.brisklet.mac" && chmod 700 "$XDG_RUNTIME_DIR"
  echo '{"tourShown": true}' >"$XDG_DATA_HOME/app.brisklet.mac/settings.json"
  log="$XDG_STATE_HOME/app.brisklet.mac/brisklet.log"
  "$app" >/dev/null 2>&1 &
  pid=$!
  # Idle: no page has made its first call for 3 s.
  last=-1 still=0
  while [ "$still" -lt 30 ]; do
    kill -0 "$pid" 2>/dev/null || { echo "brisklet ended early" >&2; exit 1; }
    n=$( (grep -o "first call from [a-z-]*" "$log" 2>/dev/null || true) | sort -u | wc -l)
    if [ "$n" = "$last" ]; then still=$((still + 1)); else still=0; last=$n; fi
    sleep 0.1
  done
  read -r mb3 _ mpriv3 <<<"$(pss_of_tree "$pid")"
  sleep "$settle"
  read -r mb web mpriv <<<"$(pss_of_tree "$pid")"
  # Our windows as the X server has them: size in points, depth and map state.
  scale="${GDK_SCALE:-1}"
  windows=() shown=0
  for id in $(xwininfo -root -tree | awk '/"brisklet/ {print $1}'); do
    info="$(xwininfo -id "$id" 2>/dev/null)" || continue
    # GDK's input-only leader window carries the program's name but holds no view; the
    # floor's own one is not counted either.
    grep -q 'Class: InputOnly' <<<"$info" && continue
    w=$(awk '/^  Width:/ {print $2}' <<<"$info") h=$(awk '/^  Height:/ {print $2}' <<<"$info")
    depth=$(awk '/^  Depth:/ {print $2}' <<<"$info")
    kind=plain; [ "$depth" = 32 ] && kind=see
    # See-through, but drawn plainly as opaque windows are (WindowOptions::plain_drawing).
    case "$info" in *'"brisklet marking"'*|*'"brisklet notch"'*) kind=plain ;; esac
    on=0; grep -q IsViewable <<<"$info" && on=1 && shown=$((shown + 1))
    windows+=("$((w / scale)),$((h / scale)),$kind,$on")
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  isolated=$(( web > 1 ? web - 1 : 0 ))

  "$bare" --isolated "$isolated" "${windows[@]}" >"$root/bare.out" 2>/dev/null &
  bpid=$!
  until grep -q ready "$root/bare.out" 2>/dev/null; do
    kill -0 "$bpid" 2>/dev/null || { echo "bare_views ended early" >&2; exit 1; }
    sleep 0.05
  done
  sleep 3
  read -r bmb3 _ bpriv3 <<<"$(pss_of_tree "$bpid")"
  sleep "$settle"
  read -r bmb bweb bpriv <<<"$(pss_of_tree "$bpid")"
  kill "$bpid" 2>/dev/null || true
  wait "$bpid" 2>/dev/null || true
  rm -rf "$root"
  ours+=("$mb") floors+=("$bmb") ours_private+=("$mpriv") floors_private+=("$bpriv")
  ours3+=("$mb3") floors3+=("$bmb3") ours_private3+=("$mpriv3") floors_private3+=("$bpriv3")
  echo "run $i: brisklet ${mb} MB, private ${mpriv} MB (at 3 s ${mb3} / ${mpriv3}; ${last} pages, ${#windows[@]} windows, ${shown} shown, ${web} web processes); bare views ${bmb} MB, private ${bpriv} MB (at 3 s ${bmb3} / ${bpriv3}; ${bweb} web processes)"
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
m=$(median "${ours[@]}") f=$(median "${floors[@]}")
mp=$(median "${ours_private[@]}") fp=$(median "${floors_private[@]}")
echo "median: brisklet ${m} MB, bare views ${f} MB, ratio $(python3 -c "print(f'{$m/$f:.2f}')");" \
  "private: brisklet ${mp} MB, bare views ${fp} MB, ratio $(python3 -c "print(f'{$mp/$fp:.2f}')")"
m=$(median "${ours3[@]}") f=$(median "${floors3[@]}")
mp=$(median "${ours_private3[@]}") fp=$(median "${floors_private3[@]}")
echo "median at 3 s: brisklet ${m} MB, bare views ${f} MB, ratio $(python3 -c "print(f'{$m/$f:.2f}')");" \
  "private: brisklet ${mp} MB, bare views ${fp} MB, ratio $(python3 -c "print(f'{$mp/$fp:.2f}')")"
