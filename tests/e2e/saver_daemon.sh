#!/usr/bin/env bash
# Started by an X11 saver daemon, on the X server of $DISPLAY: the daemon makes a window and runs
# `quoril -root` with XSCREENSAVER_WINDOW naming it; the saver draws inside that window and ends
# cleanly on SIGTERM. `-window-id` draws the preview into a window the same way.
#   saver_daemon.sh <quoril> <x11_root_probe> <staged share folder>
set -u
quoril=$1 probe=$2 share=$3
home=$(mktemp -d)
pids=()
cleanup() {
  main_shell || exit
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$home"
}
trap cleanup EXIT
# shellcheck source=events.sh
source "$(dirname "$0")/events.sh"
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache
export XDG_DATA_DIRS=/nonexistent:$share
export ASAN_OPTIONS=detect_leaks=0
unset QUORIL_NONINTERACTIVE QT_QPA_PLATFORM XSCREENSAVER_WINDOW
fail() { echo "FAIL: $*"; cat "$home"/*.log 2>/dev/null; exit 1; }

"$probe" paint || fail "cannot paint the root window"

# Waits until the window shows many colours and then changes, looking each time something is
# drawn into it; prints nothing.
drawn_and_moving() {
  "$probe" wait-window "$1" 50 20000 > /dev/null
}

# The host window's id comes on the probe's output once the window is mapped.
hosts=0
start_host() {
  local fifo=$home/host$((hosts += 1))
  mkfifo "$fifo"
  "$probe" host 320 200 > "$fifo" &
  host_pid=$!
  pids+=("$host_pid")
  exec {host_fd}< "$fifo"
  host_id=""
  read -r -t 10 -u "$host_fd" host_id || fail "no host window"
  [ -n "$host_id" ] || fail "no host window"
}

stop_host() {
  exec {host_fd}<&-
  kill "$host_pid" 2>/dev/null
  wait "$host_pid" 2>/dev/null
}

# -root with the daemon's window.
start_host
XSCREENSAVER_WINDOW=$(printf '0x%x' "$host_id") "$quoril" -root > "$home/root.log" 2>&1 &
saver=$!
pids+=("$saver")
drawn_and_moving "$host_id" || fail "-root: no animated frames inside the daemon's window"
kill -TERM "$saver"
wait_end "$saver" 30 || fail "-root: SIGTERM did not end the saver"
[ "$rc" = 0 ] || fail "-root: the saver ended with exit code $rc after SIGTERM"
stop_host

# -window-id: the preview inside the window; it ends when the window goes.
start_host
"$quoril" -window-id "$host_id" > "$home/preview.log" 2>&1 &
preview=$!
pids+=("$preview")
drawn_and_moving "$host_id" || fail "-window-id: no animated frames inside the window"
stop_host
wait_end "$preview" 30 || fail "-window-id: the preview outlived its window"
[ "$rc" = 0 ] || fail "-window-id: the preview ended with exit code $rc once its window went"
echo "saver daemon: -root draws into the daemon's window and ends on SIGTERM; -window-id draws the preview and ends with it"
