#!/usr/bin/env bash
# Started by an X11 saver daemon, on the X server of $DISPLAY: the daemon makes a window and runs
# `quoril -root` with XSCREENSAVER_WINDOW naming it; the saver draws inside that window and ends
# cleanly on SIGTERM. `-window-id` draws the preview into a window the same way. `-window` shows the
# saver in a window of its own, which stays on the screen at its own size through its new pictures
# (all made from one read of the desktop), leaves the keyboard and the pointer to any program that
# takes them, leaves the keyboard focus to a program the user types into beside it, and ends on
# SIGTERM.
#   saver_daemon.sh <quoril> <x11_root_probe> <staged share folder> <quoril-quo>
set -u
quoril=$1 probe=$2 share=$3 quo_tool=$4
home=$(mktemp -d)
# shellcheck source=events.sh
source "$(dirname "$0")/events.sh"
trap end_test EXIT
fresh_user
unset XSCREENSAVER_WINDOW
fail() { echo "FAIL: $*"; cat "$home"/*.log 2>/dev/null; exit 1; }

"$probe" paint || fail "cannot paint the root window"

# Waits until the window shows many colours and then changes, looking each time something is
# drawn into it; prints nothing.
drawn_and_moving() {
  "$probe" wait-window "$1" 50 20000 > /dev/null
}

# -root with the daemon's window.
start_host host 320 200
XSCREENSAVER_WINDOW=$(printf '0x%x' "$host_id") "$quoril" -root > "$home/root.log" 2>&1 &
saver=$!
pids+=("$saver")
drawn_and_moving "$host_id" || fail "-root: no animated frames inside the daemon's window"
kill -TERM "$saver"
wait_end "$saver" 30 || fail "-root: SIGTERM did not end the saver"
[ "$rc" = 0 ] || fail "-root: the saver ended with exit code $rc after SIGTERM"
stop_host

# -window-id: the preview inside the window; it ends when the window goes.
start_host host 320 200
"$quoril" -window-id "$host_id" > "$home/preview.log" 2>&1 &
preview=$!
pids+=("$preview")
drawn_and_moving "$host_id" || fail "-window-id: no animated frames inside the window"
stop_host
wait_end "$preview" 30 || fail "-window-id: the preview outlived its window"
[ "$rc" = 0 ] || fail "-window-id: the preview ended with exit code $rc once its window went"

# -window: the saver in a window of its own, as a daemon starts it to show it in a window. Its
# pictures come one after the other by themselves, each the desktop with one action, and Down asks
# for one at once (no window manager here: the key goes to the window under the pointer, the
# saver's). At each new picture, the moment a window that left for a capture would be away, the
# window is on the screen and another program takes the keyboard and the pointer.
key_down=116  # Down in the usual evdev keymap of Xvfb
desktop_pictures
start_watch
screen_size=$("$probe" screen-size) || fail "cannot read the screen's size"

start_saver() {
  "$quoril" -window > "$home/$1.log" 2>&1 &
  saver=$!
  pids+=("$saver")
  wait_until 30 window_of "$saver" || fail "$run: the saver never showed its window"
  own=$window own_size=$size
  # Full screen it would have the screen's size: its own must differ for the size to tell.
  [ "$own_size" != "$screen_size" ] || fail "$run: the window's own size is the screen's, $own_size"
}

# At new picture `n`: another program takes the keyboard and the pointer, with the window on the
# screen.
grab_beside() {
  local took
  took=$("$probe" grab-input "$own") ||
    fail "$run: at new picture $1 another program could not take the input: ${took//$'\n'/, }"
  [ "${took%%$'\n'*}" = mapped ] || fail "$run: the window was not on the screen at new picture $1: ${took//$'\n'/, }"
}

# Through `count` new pictures the window stays on the screen at its own size; the saver then ends on
# SIGTERM.
through_pictures() {
  local count=$1 mark=${#events_read[@]} listed
  follow_pictures "$own" "$count" 90 || fail "$run: $pictures_told"
  window_since "$mark" "$own"
  [ -z "$destroyed" ] || fail "$run: the window went during its new pictures"
  [ "$unmaps$maps" = 00 ] || fail "$run: the window left the screen $unmaps times and came back $maps times"
  listed=$("$probe" windows) || fail "cannot list the windows"
  [[ $'\n'$listed$'\n' == *$'\n'"$own $own_size"$'\n'* ]] || fail "$run: the window is no longer shown at its own size $own_size: ${listed//$'\n'/, }"
  kill -TERM "$saver"
  wait_end "$saver" 30 || fail "$run: SIGTERM did not end the saver"
  [ "$rc" = 0 ] || fail "$run: the saver ended with exit code $rc after SIGTERM"
}

run=-window
start_saver window
on_picture() {
  grab_beside "$1"
  [ "$1" != 1 ] || "$probe" press-keys "$key_down" > /dev/null || fail "cannot press Down"
}
through_pictures 3

# -window beside a program the user types into, which holds the keyboard focus: it keeps it through
# the saver's new pictures, while other programs take the input now and then.
run="-window beside a focused program"
start_focus focus
start_saver focused
on_picture() { grab_beside "$1"; }
through_pictures 4
# Whatever the saver asked of the server is done once it ended: every move of the focus it made is
# in the answer.
read_synced "$focus_in" "$focus_out" "the program typed into"
[ "${#synced[@]}" = 0 ] || fail "$run: the program typed into lost the keyboard focus: ${synced[*]}"
stop_watch
[ -z "$(ls -A "$TMPDIR")" ] || fail "the savers left files in their temporary folder: $(ls -A "$TMPDIR")"
echo "saver daemon: -root draws into the daemon's window and ends on SIGTERM; -window-id draws the preview and ends with it; -window stays on the screen at its own size through its new pictures, leaves the input to other programs and the keyboard focus to the program typed into beside it, and ends on SIGTERM"
