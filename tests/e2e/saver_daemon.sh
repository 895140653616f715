#!/usr/bin/env bash
# Started by an X11 saver daemon, on the X server of $DISPLAY: the daemon makes a window and runs
# `quoril -root` with XSCREENSAVER_WINDOW naming it; the saver draws inside that window and ends
# cleanly on SIGTERM. `-window-id` draws the preview into a window the same way. `-window` shows the
# saver in a window of its own, which leaves the screen for each desktop capture and comes back as
# it left, at its own size, without holding the keyboard or the pointer meanwhile, and without taking
# the keyboard focus from a program the user types into beside it.
#   saver_daemon.sh <quoril> <x11_root_probe> <staged share folder> <quoril-quo>
set -u
quoril=$1 probe=$2 share=$3 quo_tool=$4
home=$(mktemp -d)
# shellcheck source=events.sh
source "$(dirname "$0")/events.sh"
trap end_test EXIT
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

# -window: the saver in a window of its own, as a daemon starts it to show it in a window. The
# default pictures are the desktop: the window leaves the screen for a capture right after its first
# frame, and again at each new picture (Down asks for one at once). It comes back as it left, not
# full screen, and leaves the keyboard and the pointer to the desktop the whole time: another
# program takes them while the window is away as well as once it is back.
key_down=116  # Down in the usual evdev keymap of Xvfb
run=-window captures=0
start_watch
"$quoril" -window > "$home/window.log" 2>&1 &
saver=$!
pids+=("$saver")
wait_until 30 window_of "$saver" || fail "-window: the saver never showed its window"
own=$window own_size=$size
screen_size=$("$probe" screen-size) || fail "cannot read the screen's size"
# Back full screen it would have the screen's size: its own must differ for the size to tell.
[ "$own_size" != "$screen_size" ] || fail "-window: the window's own size is the screen's, $own_size"

# Follows the window from the next leave for a capture until it is back, at most `seconds`: another
# program tries to take the input as soon as the unmap is read, and again once the map is.
away_and_back() {
  local deadline=$((${EPOCHREALTIME/./} + $1 * 1000000)) what id size grab="" took
  local took_file=$home/grab$((captures + 1))
  while next_event "$deadline"; do
    read -r _ what id size _ <<< "$event"
    [ "$id" = "$own" ] || continue
    case $what in
      unmap)
        "$probe" grab-input "$own" > "$took_file" 2>&1 &
        grab=$!
        pids+=("$grab") ;;
      map)
        captures=$((captures + 1))
        [ -n "$grab" ] || fail "$run: mapped again without having left: ${events_read[*]}"
        [ "$size" = "$own_size" ] ||
          fail "$run: back from capture $captures at $size, not at its own size $own_size"
        wait_end "$grab" 10 || fail "$run: the grabs tried during capture $captures did not end"
        took=$(< "$took_file")
        took=${took//$'\n'/, }
        [ "$rc" = 0 ] || fail "$run: during capture $captures another program could not take the input: $took"
        # Started at the unmap, the grabs come long before the window's ~0.45 s away are over.
        [[ $took == unmapped,* ]] ||
          fail "$run: the grabs for capture $captures came when the window was no longer away: $took"
        took=$("$probe" grab-input "$own")
        rc=$?
        took=${took//$'\n'/, }
        [ "$rc" = 0 ] || fail "$run: back from capture $captures, another program could not take the input: $took"
        [[ $took == mapped,* ]] || fail "$run: the window was away again when tried after capture $captures: $took"
        return 0 ;;
      destroy)
        fail "$run: the window went for good during a capture" ;;
    esac
  done
  fail "$run: no capture within $1 s after capture $captures (events: ${events_read[*]})"
}
away_and_back 30
"$probe" press-keys "$key_down" > /dev/null || fail "cannot press Down"
away_and_back 30
kill -TERM "$saver"
wait_end "$saver" 30 || fail "-window: SIGTERM did not end the saver"
[ "$rc" = 0 ] || fail "-window: the saver ended with exit code $rc after SIGTERM"

# -window beside a program the user types into, which holds the keyboard focus: the window leaves
# for each new picture and comes back without taking the focus from it. Keys would go to that
# program, not to the saver: the pictures come one after the other by themselves, from a
# configuration where each is the desktop and gets one action.
mkdir -p "$XDG_DATA_HOME/QuorilSS" "$XDG_CONFIG_HOME/Brindlex"
"$quo_tool" --base "$share/QuorilSS/Quoril.quo" --only Twist --source D --per-picture 1 --speed 4 \
  --out "$XDG_DATA_HOME/QuorilSS/desktop-each.quo" --settings "$XDG_CONFIG_HOME/Brindlex/Quoril.conf" \
  > "$home/quo.log" 2>&1 || fail "cannot write the configuration of desktop pictures"

start_focus focus

run="-window beside a focused program" captures=0
"$quoril" -window > "$home/focused.log" 2>&1 &
saver=$!
pids+=("$saver")
wait_until 30 window_of "$saver" || fail "$run: the saver never showed its window"
own=$window own_size=$size
for _ in 1 2 3 4 5; do
  away_and_back 30
done
kill -TERM "$saver"
wait_end "$saver" 30 || fail "$run: SIGTERM did not end the saver"
[ "$rc" = 0 ] || fail "$run: the saver ended with exit code $rc after SIGTERM"
# Whatever the saver asked of the server is done once it ended: every move of the focus it made is
# in the answer.
read_synced "$focus_in" "$focus_out" "the program typed into"
focus_moves=("${synced[@]}")
if [ "${#focus_moves[@]}" != 0 ]; then
  # Each move, told from the last return of the window before it.
  told=() backs=()
  for e in "${events_read[@]}"; do
    read -r at what id _ <<< "$e"
    [ "$what $id" = "map $own" ] && backs+=("$at")
  done
  for m in "${focus_moves[@]}"; do
    read -r at what <<< "$m"
    after="before the window first showed"
    for ((i = ${#backs[@]} - 1; i >= 0; i--)); do
      if [ "${backs[i]}" -le "$at" ]; then
        if [ "$i" = 0 ]; then after="the window's first showing"; else after="the return from capture $i"; fi
        after="$(((at - backs[i]) / 1000)) ms after $after"
        break
      fi
    done
    told+=("$what $after")
  done
  printf -v list '%s; ' "${told[@]}"
  fail "$run: the program typed into lost the keyboard focus: ${list%; }"
fi
stop_watch
echo "saver daemon: -root draws into the daemon's window and ends on SIGTERM; -window-id draws the preview and ends with it; -window comes back from its captures at its own size, holds no input, leaves the keyboard focus to the program typed into beside it and ends on SIGTERM"
