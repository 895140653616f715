#!/usr/bin/env bash
# `quoril -window` under a window manager (openbox), on the X server of $DISPLAY. The saver in a
# window of its own leaves the screen for each desktop capture and comes back: the manager takes the
# window out of its frame and frames it anew each time, and hands the keyboard focus on as the window
# goes. Beside a program the user types into, the window comes back without taking the focus from it;
# a window that had the focus as it left has it again once it is back.
#   window_manager.sh <quoril> <x11_root_probe> <staged share folder> <quoril-quo>
set -u
quoril=$1 probe=$2 share=$3 quo_tool=$4
home=$(mktemp -d)
# shellcheck source=events.sh
source "$(dirname "$0")/events.sh"
trap end_test EXIT
fresh_user
fail() { echo "FAIL: $*"; cat "$home"/*.log 2>/dev/null; exit 1; }
captures=5

command -v openbox > /dev/null || fail "openbox is not installed"
# Its themes lie in the system's data folders, which the fresh user's list leaves out.
XDG_DATA_DIRS=/usr/local/share:/usr/share openbox --sm-disable > "$home/openbox.log" 2>&1 &
openbox=$!
pids+=("$openbox")
"$probe" wait-wm 20000 || fail "openbox did not start"
# Still there: a manager that gives up right after it started leaves the windows unframed.
manager_runs() { kill -0 "$openbox" 2> /dev/null || fail "openbox ended during the test"; }
manager_runs

# Pictures one after the other by themselves, each the desktop with one action.
mkdir -p "$XDG_DATA_HOME/QuorilSS" "$XDG_CONFIG_HOME/Brindlex"
"$quo_tool" --base "$share/QuorilSS/Quoril.quo" --only Twist --source D --per-picture 1 --speed 4 \
  --out "$XDG_DATA_HOME/QuorilSS/desktop-each.quo" --settings "$XDG_CONFIG_HOME/Brindlex/Quoril.conf" \
  > "$home/quo.log" 2>&1 || fail "cannot write the configuration of desktop pictures"
start_watch

start_saver() {
  "$quoril" -window > "$home/$1.log" 2>&1 &
  saver=$!
  pids+=("$saver")
  wait_until 30 window_of "$saver" || fail "$run: the saver never showed its window"
  own=$window
}

end_saver() {
  kill -TERM "$saver"
  wait_end "$saver" 30 || fail "$run: SIGTERM did not end the saver"
  [ "$rc" = 0 ] || fail "$run: the saver ended with exit code $rc after SIGTERM"
}

# Ends the saver; the program typed into beside it has kept the focus since it was last asked.
end_beside() {
  end_saver
  manager_runs
  read_synced "$focus_in" "$focus_out" "the program typed into"
  [ "${#synced[@]}" = 0 ] || fail "$run: the program typed into lost the keyboard focus: ${synced[*]}"
  exec {focus_in}>&- {focus_out}<&-
}

# Follows the window through its next leave and return, at most `seconds`; with `focused`, until it
# has the focus again too, before it leaves once more.
away_and_back() {
  local deadline=$((${EPOCHREALTIME/./} + $1 * 1000000)) want_focus=${2:-} what id left="" back=""
  while next_event "$deadline"; do
    read -r _ what id _ <<< "$event"
    [ "$id" = "$own" ] || continue
    case $what in
      unmap)
        [ -z "$back" ] || fail "$run: away again after capture $((n)) before it had the focus back"
        left=1 ;;
      map)
        [ -n "$left" ] || continue
        back=1
        [ -n "$want_focus" ] || return 0 ;;
      focus-in)
        [ -n "$back" ] && return 0 ;;
      destroy)
        fail "$run: the window went for good during a capture" ;;
    esac
  done
  fail "$run: capture $n did not end within $1 s${want_focus:+ with the focus back} (events: ${events_read[*]})"
}

# Beside a program that holds the focus: the saver, new, gets the focus from the manager; once it
# is back from its first capture, the program the user types into takes the focus, and keeps it
# through every capture after.
run="-window beside a focused program"
start_saver beside
n=1
away_and_back 30
start_focus focus
for ((n = 2; n <= captures + 1; n++)); do
  away_and_back 30
done
end_beside

# With the focus: the manager gives it to the new window, and hands it to the program beside it as
# the window goes. Every return gets it back; but once the user has pressed a key in that program
# while the window was away, the focus stays there.
run="-window with the focus"
start_focus focus2
start_saver focused
wait_until 10 focus_on "$own" || fail "$run: the window manager did not give the new window the focus"
for ((n = 1; n <= captures; n++)); do
  away_and_back 30 focused
done
run="-window with the focus, a key pressed in the program beside it while away"
key_shift=50  # in the usual evdev keymap of Xvfb
deadline=$((${EPOCHREALTIME/./} + 30 * 1000000))
until [ "$event" != "${event% unmap $own}" ]; do
  next_event "$deadline" || fail "$run: the window did not leave again (events: ${events_read[*]})"
done
# The manager hands the focus to the program beside it as the window goes: the key goes there.
read_synced "$focus_in" "$focus_out" "the program typed into"
line=${synced[*]: -1}
until [ "$line" != "${line%focus-in}" ]; do
  read -r -t 10 -u "$focus_out" line || fail "$run: the program beside the saver did not get the focus"
done
"$probe" press-keys "$key_shift" > /dev/null || fail "cannot press Shift"
back=""
until [ -n "$back" ] && [ "$event" != "${event% unmap $own}" ]; do
  next_event "$deadline" || fail "$run: the window did not come back and leave again (events: ${events_read[*]})"
  [ "$event" != "${event% map $own *}" ] && back=1
  [ -z "$back" ] || [ "$event" = "${event% focus-in $own}" ] || fail "$run: the window took the focus back"
done
end_beside
stop_watch
[ -z "$(ls -A "$TMPDIR")" ] || fail "the savers left files in their temporary folder: $(ls -A "$TMPDIR")"
echo "window manager: -window comes back from $captures captures without taking the focus from the program typed into beside it, takes it back after each of $captures captures when it had it, and leaves it where the user pressed a key while it was away"
