#!/usr/bin/env bash
# How long the saver takes to end when Escape is pressed at a random moment.
#
# Starts the installed saver (`quoril /s`) on its own Xvfb server at the given size, with a fresh
# home and a generated picture as the desktop, presses Escape after a random 3-12 s and measures
# the time from the key (once xdotool has sent it) to the end of the process. Prints each run
# and the worst of them.
#
#   escape-latency.sh [--quoril PATH] [--share DIR] [--size WxH] [--cores LIST] [--runs N]
#                     [--config FILE] [--display :N]
#
#   --quoril   the saver to start (default: quoril on the PATH)
#   --share    the machine-wide data folder holding QuorilSS/ (default: next to the binary's bin/)
#   --size     screen size (default 3840x2160)
#   --cores    run the saver on these cores only, as taskset -c takes them (e.g. 0,1)
#   --runs     number of presses (default 20)
#   --config   a run configuration (.quo) put in place of the shipped default one
#   --display  the Xvfb display to use (default :97)
set -euo pipefail

quoril=$(command -v quoril || true)
share=""
size=3840x2160
cores=""
runs=20
config=""
display=:97
while [ $# -gt 0 ]; do
  case $1 in
    --quoril) quoril=$2; shift 2 ;;
    --share) share=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --config) config=$2; shift 2 ;;
    --display) display=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -x "$quoril" ] || { echo "no saver to start (give --quoril)" >&2; exit 2; }
[ -n "$share" ] || share=$(cd "$(dirname "$quoril")/../share" 2>/dev/null && pwd || true)
for tool in Xvfb xdotool convert display; do
  command -v $tool > /dev/null || { echo "$tool is needed" >&2; exit 2; }
done

work=$(mktemp -d)
xvfb_pid=""
saver_pid=""
cleanup() {
  [ -n "$saver_pid" ] && kill "$saver_pid" 2> /dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 1 100); do xdotool getdisplaygeometry > /dev/null 2>&1 && break; sleep 0.05; done

# A busy picture as the desktop: the saver starts from a capture of it.
convert -size "$size" plasma:fractal -blur 0x1 "$work/desktop.png"
display -window root "$work/desktop.png" &
sleep 1

now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }
# Until it is reaped, an ended child is still listed: it has ended once it is a zombie.
running() {
  local state=""
  [ -r "/proc/$1/stat" ] || return 1
  read -r _ _ state _ < "/proc/$1/stat" 2> /dev/null || return 1
  [ "$state" != Z ]
}
worst=0
total=0
for run in $(seq 1 "$runs"); do
  home=$work/home-$run
  mkdir -p "$home"
  export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache
  export XDG_DATA_DIRS=/nonexistent:$share
  if [ -n "$config" ]; then
    mkdir -p "$XDG_DATA_HOME/QuorilSS"
    cp "$config" "$XDG_DATA_HOME/QuorilSS/"
  fi
  unset QUORIL_NONINTERACTIVE QT_QPA_PLATFORM
  if [ -n "$cores" ]; then
    taskset -c "$cores" "$quoril" /s > "$home/saver.log" 2>&1 &
  else
    "$quoril" /s > "$home/saver.log" 2>&1 &
  fi
  saver_pid=$!
  wait_ms=$(( 3000 + RANDOM % 9001 ))
  sleep "$(printf '%d.%03d' $((wait_ms / 1000)) $((wait_ms % 1000)))"
  if ! running "$saver_pid"; then
    echo "run $run: the saver ended by itself"; cat "$home/saver.log"; exit 1
  fi
  # Starting xdotool takes long on a busy machine: the clock starts once it has sent the key.
  xdotool key --delay 0 Escape
  start=$(now_ms)
  # A press during the desktop capture reaches the desktop, not the saver: press again as a user would.
  while running "$saver_pid"; do
    if [ $(( $(now_ms) - start )) -gt 2000 ]; then xdotool key --delay 0 Escape; start=$(now_ms); fi
    sleep 0.001
  done
  end=$(now_ms)
  wait "$saver_pid" 2> /dev/null || true
  saver_pid=""
  took=$((end - start))
  total=$((total + took))
  [ "$took" -gt "$worst" ] && worst=$took
  echo "run $run: Escape after ${wait_ms} ms, ended in ${took} ms"
done
echo "size $size cores ${cores:-all} runs $runs: worst ${worst} ms, mean $((total / runs)) ms"
