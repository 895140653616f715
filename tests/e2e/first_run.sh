#!/usr/bin/env bash
# First run as a user sees it, on the X server of $DISPLAY: a fresh home, the shipped default
# configuration in the machine-wide data folder, a known picture as the desktop.
#   first_run.sh <quoril> <x11_root_probe> <staged share folder>
set -u
quoril=$1 probe=$2 share=$3
home=$(mktemp -d)
pid=""
blink_pid=""
# shellcheck source=events.sh
source "$(dirname "$0")/events.sh"
trap 'main_shell || exit; stop_watch; [ -n "$blink_pid" ] && kill "$blink_pid" 2>/dev/null; rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache
export XDG_DATA_DIRS=/nonexistent:$share
export ASAN_OPTIONS=detect_leaks=0
unset QUORIL_NONINTERACTIVE QT_QPA_PLATFORM
fail() { echo "FAIL: $*"; [ -n "$pid" ] && kill "$pid" 2>/dev/null; exit 1; }

# A preview of a window that does not exist ends at once, with exit code 0: it waits for no window
# and no picture (the bound leaves room for a sanitizer build's start on a busy machine).
start=${EPOCHREALTIME/./}
timeout 5 "$quoril" /p 123456789 || fail "/p of a missing window: exit code $?"
elapsed=$(((${EPOCHREALTIME/./} - start) / 1000))
[ "$elapsed" -lt 3000 ] || fail "/p of a missing window took $elapsed ms"

"$probe" paint || fail "cannot paint the root window"
start_watch
# The saver covers the screen alone (no message box) and shows the captured desktop: the picture
# itself, or the display layers made from it (tiles, maps, masks: the first action may already
# have moved much of it). A frame counts once the saver drew it, not while its window still shows
# what lay under it; the probe looks at each from before the saver starts.
mkfifo "$home/desktop"
"$probe" wait-desktop 35 30000 > "$home/desktop" &
exec {desktop_fd}< "$home/desktop"
read -r -t 10 -u "$desktop_fd" line
[ "$line" = ready ] || fail "the probe did not start: $line"
"$quoril" /s > "$home/saver.log" 2>&1 &
pid=$!
wait_until 30 window_of "$pid" || { cat "$home/saver.log"; fail "the saver showed no window"; }
screen=$size
read -r -t 40 -u "$desktop_fd" _ first more
if ! [[ $first =~ ^[0-9a-f]{16}$ ]]; then
  "$probe" windows; "$probe" desktop 35; cat "$home/saver.log"; echo "the probe: $first $more"
  printf 'event: %s\n' "${events_read[@]}"
  fail "the desktop is not shown full screen"
fi
exec {desktop_fd}<&-

# It animates: the saver draws a frame other than that one. For a new desktop picture the saver
# leaves the screen for up to 3 s to capture it: only a longer absence counts as gone.
"$probe" wait-change "$first" 5000 20000 > "$home/change.out"
case $? in
  0) ;;
  4) fail "the saver window went away" ;;
  *) fail "the frame never changed" ;;
esac

# One Escape on the keyboard ends it. The key goes to the saver wherever it is: on the screen, or
# away capturing the desktop, when it holds the keyboard. The window's thread handles it at once;
# the run's step stops at its next band, which in a sanitizer build of the slowest tools on a busy
# machine takes seconds.
"$probe" press-escape || fail "cannot press Escape"
wait_end "$pid" 30 || fail "Escape did not close the saver"
pid=""
[ "$rc" = 0 ] || fail "the saver ended with exit code $rc"

# The watcher names the program of a window that was gone before its map was read, as long as the
# program is still connected: the box check below rests on it.
mkfifo "$home/blink"
"$probe" blink 300 200 > "$home/blink" &
blink_pid=$!
exec {blink_fd}< "$home/blink"
read -r -t 10 -u "$blink_fd" blinked || fail "the probe's window did not blink"
blink_mapped() { [[ $event == *" map $blinked "* ]]; }
wait_until 10 blink_mapped || fail "the watcher missed the map of a window destroyed at once"
read -r _ _ _ _ mapper <<< "$event"
[ "$mapper" = "$blink_pid" ] || fail "a window destroyed at once: the watcher named pid $mapper, not $blink_pid"
kill "$blink_pid"
blink_pid=""
exec {blink_fd}<&-

# Without the machine-wide configuration (the program alone, no data beside it) a first run says
# so in a box before anything is drawn; a saver daemon's SIGTERM while the box is open ends the
# saver at once, without showing it.
boxed=$home/boxed
mkdir -p "$boxed/bin"
cp "$quoril" "$boxed/bin/quoril"
HOME=$boxed XDG_CONFIG_HOME=$boxed/.config XDG_DATA_HOME=$boxed/.local/share XDG_CACHE_HOME=$boxed/.cache \
  XDG_DATA_DIRS=/nonexistent "$boxed/bin/quoril" /s > "$home/boxed.log" 2>&1 &
pid=$!
boxed_pid=$pid
wait_until 30 window_of "$pid" || { cat "$home/boxed.log"; fail "no box for the missing configuration"; }
box=$window
# The box is smaller than the screen the saver covered above.
[ "$size" != "$screen" ] || { cat "$home/boxed.log"; fail "the saver showed itself instead of the box: $size"; }
kill -TERM "$pid"
wait_end "$pid" 5 || { "$probe" windows; fail "SIGTERM with the box open did not end the saver"; }
pid=""
[ "$rc" = 0 ] || fail "the saver ended with exit code $rc after SIGTERM with the box open"
# Its windows go with its connection: once the box is destroyed, the server has reported every
# window the saver mapped.
box_gone() { [[ $event == *" destroy $box" ]]; }
wait_until 10 box_gone || fail "the box outlived the saver"
for mapped in ${mapped_by[$boxed_pid]}; do
  [ "$mapped" != "$screen" ] || fail "the saver showed itself after SIGTERM with the box open"
done
echo "first run: desktop shown full screen, animated, closed by Escape; SIGTERM ends it with a box open"
