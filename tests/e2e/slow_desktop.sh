#!/usr/bin/env bash
# The desktop capture over a program that repaints slowly, on the X server of $DISPLAY: the saver
# takes its window away to read the desktop under it, and the program it uncovers draws itself
# again band by band for most of a second. The read waits until that program is done, so that the
# desktop picture shows what the program draws and not its black background: the saver's window
# comes back (right after the read) only once the program has drawn itself whole.
#   slow_desktop.sh <quoril> <x11_root_probe> <staged share folder>
set -u
quoril=$1 probe=$2 share=$3
home=$(mktemp -d)
pid="" desktop_pid=""
# shellcheck source=events.sh
source "$(dirname "$0")/events.sh"
trap 'main_shell || exit; [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; [ -n "$desktop_pid" ] && kill "$desktop_pid" 2>/dev/null; stop_watch; rm -rf "$home"' EXIT
fresh_user
fail() { echo "FAIL: $*"; [ -f "$home/saver.log" ] && cat "$home/saver.log"; exit 1; }

# Ten rows every 20 ms: about 0.8 s for the 400 rows of the test's screen, well past the ~0.45 s
# the window stays away when nothing else holds it up.
band_ms=20

mkfifo "$home/desktop"
"$probe" slow-desktop "$band_ms" > "$home/desktop" &
desktop_pid=$!
exec {desktop_fd}< "$home/desktop"
line=""
read -r -t 30 -u "$desktop_fd" line
[ "$line" = ready ] || fail "the slowly drawn desktop did not start: $line"
start_watch

# The first picture is the desktop, read right after the first frame: the window shows, leaves and
# comes back.
"$quoril" /s > "$home/saver.log" 2>&1 &
pid=$!
saver_window="" left_at="" back_at=""
away_and_back() {
  local at what id
  if [ -z "$saver_window" ]; then
    window_of "$pid" || return 1
    saver_window=$window
  fi
  read -r at what id _ <<< "$event"
  [ "$id" = "$saver_window" ] || return 1
  case $what in
    unmap) [ -n "$left_at" ] || left_at=$at ;;
    map) [ -n "$left_at" ] && back_at=$at ;;
  esac
  [ -n "$back_at" ]
}
wait_until 30 away_and_back || fail "the saver did not leave for its capture and come back (events: ${events_read[*]})"

# The drawing that followed the window's leave; it may still be under way as the window comes back.
drawn_at=""
deadline=$((${EPOCHREALTIME/./} + 10 * 1000000))
while [ -z "$drawn_at" ] && [ "${EPOCHREALTIME/./}" -lt "$deadline" ]; do
  read -r -t 10 -u "$desktop_fd" at what || break
  [ "$what" = drawn ] && [ "$at" -gt "$left_at" ] && drawn_at=$at
done
[ -n "$drawn_at" ] || fail "the desktop was not drawn again after the saver's window left"
[ "$back_at" -gt "$drawn_at" ] ||
  fail "the saver read the desktop before it was drawn again: back $(((drawn_at - back_at) / 1000)) ms before the drawing ended ($(((back_at - left_at) / 1000)) ms away)"

kill -TERM "$pid"
wait_end "$pid" 30 || fail "SIGTERM did not end the saver"
pid=""
[ "$rc" = 0 ] || fail "the saver ended with exit code $rc after SIGTERM"
left=$(ls -A "$TMPDIR")
[ -z "$left" ] || fail "the run left in the temporary folder: $left"
stop_watch
echo "slow desktop: the saver was away $(((back_at - left_at) / 1000)) ms, until $(((back_at - drawn_at) / 1000)) ms after the desktop was drawn again"
