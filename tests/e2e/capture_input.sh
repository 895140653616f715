#!/usr/bin/env bash
# The desktop capture as a user meets it, on the X server of $DISPLAY: the saver leaves the screen
# for a moment to read the desktop under it. A key pressed then ends the saver as it would with the
# window shown, and so does SIGTERM; C opens the configuration dialog, and a key typed right after
# it goes to the saver or to the dialog. No key or click reaches the program the saver lies over,
# and no run leaves anything in the temporary folder.
#   capture_input.sh <quoril> <x11_root_probe> <staged share folder>
set -u
quoril=$1 probe=$2 share=$3
home=$(mktemp -d)
pid=""
# shellcheck source=events.sh
source "$(dirname "$0")/events.sh"
trap 'main_shell || exit; [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; stop_watch; stop_listen; rm -rf "$home"' EXIT
fresh_user
fail() { echo "FAIL: $*"; [ -n "$pid" ] && cat "$home/saver.log"; exit 1; }

# Keycodes in the usual evdev keymap of Xvfb, whatever the layout: the keys in the places of
# Escape, R, X, C, M, Space, the keypad's 8 (Up with NumLock off) and Right.
key_escape=9 key_r=27 key_x=53 key_c=54 key_m=58 key_space=65 key_kp_up=80 key_right=114
# A try whose input came only once the window was back (a slow machine) says nothing of the away
# time: the case is tried again, this many times at most.
tries=4

"$probe" paint || fail "cannot paint the root window"
# The saver's window is on the screen for a few milliseconds before it leaves: only the server's
# events show that moment.
start_watch
# The program the saver lies over: while the saver's window is away, focus is back on the root and
# a key the saver did not hold goes there.
start_listen

saver_window=""
shown_then_gone() {
  if [ -z "$saver_window" ]; then
    window_of "$pid" || return 1
    saver_window=$window
  fi
  unshown "$saver_window"
}

# Starts the saver and returns once it has shown itself and then left the screen: the first
# picture is the desktop, read right after the first frame.
start_until_away() {
  "$quoril" /s > "$home/saver.log" 2>&1 &
  pid=$!
  saver_window=""
  if ! wait_until 30 shown_then_gone; then
    kill -0 "$pid" 2>/dev/null || fail "the saver ended before its capture"
    [ -n "$saver_window" ] || fail "the saver never showed itself"
    fail "the saver never left the screen for its capture"
  fi
  kill -0 "$pid" 2>/dev/null || fail "the saver ended instead of leaving for its capture"
}

# The saver ends within `limit` seconds, with exit code 0.
expect_end() {
  local what=$1 limit=$2
  wait_end "$pid" "$limit" || fail "$what did not end the saver"
  pid=""
  [ "$rc" = 0 ] || fail "$what: the saver ended with exit code $rc"
}

expect_nothing_left() {
  local left
  left=$(ls -A "$TMPDIR")
  [ -z "$left" ] || fail "$1 left in the temporary folder: $left"
}

# Nothing reached the listener so far; times are told from `since` (microseconds), when given.
expect_nothing_listened() {
  local what=$1 since=${2:-} line at rest told=""
  read_listener
  [ "${#listened[@]}" = 0 ] && return 0
  for line in "${listened[@]}"; do
    read -r at rest <<< "$line"
    if [ -n "$since" ]; then
      told+=" [$rest, $(((at - since) / 1000)) ms after the first key]"
    else
      told+=" [$rest]"
    fi
  done
  fail "$what: input reached the program under the saver:$told"
}

# The window's comings and goings from its leave for the capture until the saver ended: its
# destroy comes once the saver's connection is closed. came_back is set when it was mapped again.
came_back=0
gone_or_back() {
  [[ $event == *" map $saver_window "* ]] && came_back=1
  [[ $event == *" destroy $saver_window" ]]
}

# What followed a C while away, once the saver answered: its window back on the screen (came_back),
# a window of its own beside it (the dialog), or its end.
dialog_back_or_end() {
  local what id mapper
  read -r _ what id _ mapper <<< "$event"
  [[ $event == *" destroy $saver_window" ]] && return 0
  [ "$what" = map ] || return 1
  if [ "$id" = "$saver_window" ]; then
    came_back=1
  elif [ "$mapper" != "$pid" ]; then
    return 1
  fi
}

# Input sent (by the command given) while the saver is away ends it, and counts once the window
# did not come back before the end. (A sanitizer build on a busy machine may take its time to end;
# a lost key never ends it.) The saver is brought to leave the screen by `leave`: at its start,
# unless a case says otherwise.
leave=start_until_away
ends_while_away() {
  local what=$1 try
  shift
  for ((try = 1; try <= tries; try++)); do
    "$leave"
    "$@" || fail "$what: cannot send it"
    expect_nothing_listened "$what while away"
    expect_end "$what while away for the capture" 10
    came_back=0
    wait_until 10 gone_or_back || fail "$what: the saver's window outlived it"
    expect_nothing_left "$what during the capture"
    [ "$came_back" = 0 ] && return 0
    echo "$what: the window was back before the saver handled it (try $try)"
  done
  fail "$what never came while the window was away ($tries tries)"
}
press_escape() { "$probe" press-escape; }
send_term() { kill -TERM "$pid"; }
# Back and forth, so that a try made again stays on the screen.
move_dx=100
move_pointer() {
  "$probe" move-pointer "$move_dx" 0 || return 1
  move_dx=$((-move_dx))
}
ends_while_away Escape press_escape
ends_while_away SIGTERM send_term
# The pointer rule holds while the window is away: a move of more than 22 pixels ends the saver.
ends_while_away "A pointer move" move_pointer

# A button pressed on the shown audio panel (M shows it) and still down as the window leaves for a
# new picture (Right): the server holds the pointer for the saver's window until the release, and
# the saver's hold has to take it over from there. Its release while away is then the panel's, and
# a click beside the panel ends the saver and reaches nothing under it.
panel_press_then_away() {
  local out left top w h shown keyboard pointer
  start_until_away
  wait_until 30 window_of "$pid" || fail "the saver did not come back from its capture"
  "$probe" press-keys "$key_m" > /dev/null || fail "cannot press M"
  out=$("$probe" wait-panel 10000) || fail "M showed no audio panel: ${out#ready$'\n'}"
  read -r left top w h <<< "${out##*$'\n'}"
  # The "Directory" label at the panel's left: the press is the panel's and does nothing.
  "$probe" button 1 down $((left + 10)) $((top + h / 2)) || fail "cannot press a button on the panel"
  "$probe" press-keys "$key_right" > /dev/null || fail "cannot press Right"
  wait_until 10 unshown "$saver_window" || fail "the saver did not leave the screen for a new picture after Right"
  # Only the running saver, away for its capture, holds the keyboard: a saver the press had ended
  # would have left the screen as well.
  { read -r shown; read -r _ keyboard; read -r _ pointer; } <<< "$("$probe" grab-input "$saver_window")"
  [ "$shown" = mapped ] && return 0  # back already: the try is made again
  [ "$keyboard" = "held by another program" ] ||
    fail "the saver held no keyboard with its window $shown after Right (keyboard $keyboard): the press on the panel ended it, or it left for no capture"
  [ "$pointer" = "held by another program" ] ||
    fail "the saver did not hold the pointer while away with a button pressed on its panel (pointer $pointer)"
}
release_then_click_beside() { "$probe" button 1 up && "$probe" button 1 click 5 5; }
leave=panel_press_then_away
ends_while_away "A click beside the panel after the release of a button pressed on it" release_then_click_beside
leave=start_until_away

# C while away, then Escape `gap` ms later, as fast as a user types: the dialog opens over the
# uncovered desktop, and the Escape reaches the saver (it ends) or the dialog (the saver runs on).
c_then_escape() {
  local gap=$1 what="C then Escape ${1} ms later while away" try presses
  for ((try = 1; try <= tries; try++)); do
    start_until_away
    presses=$("$probe" press-keys "$key_c" "$gap" "$key_escape") || fail "$what: cannot press the keys"
    came_back=0
    wait_until 30 dialog_back_or_end || fail "$what: no dialog, no window back and no end"
    expect_nothing_listened "$what" "${presses%% *}"
    kill -TERM "$pid" 2>/dev/null
    expect_end "$what (and SIGTERM)" 10
    expect_nothing_left "$what"
    [ "$came_back" = 0 ] && return 0
    echo "$what: the window was back before the saver handled C (try $try)"
  done
  fail "$what: C never came while the window was away ($tries tries)"
}
for gap in 20 50 90; do
  c_then_escape "$gap"
done

# The saver reads its keys by the keyboard's map, while away as on the screen: under a Cyrillic
# layout the key in R's place reverts and keypad Up with NumLock off single-steps, and the saver
# runs on (Space lets the single-stepped run go on again); the key in X's place ends it.
setxkbmap -layout ru || fail "cannot set a Cyrillic layout"
start_until_away
"$probe" press-keys "$key_r" 20 "$key_kp_up" > /dev/null || fail "cannot press R and keypad Up"
wait_until 30 window_of "$pid" || fail "R and keypad Up under a Cyrillic layout ended the saver"
"$probe" press-keys "$key_space" > /dev/null || fail "cannot press Space"
"$probe" wait-change first 30000 30000 > /dev/null || fail "the saver stopped after R and keypad Up under a Cyrillic layout"
"$probe" press-keys "$key_x" > /dev/null || fail "cannot press X"
expect_nothing_listened "R, keypad Up, Space and X under a Cyrillic layout"
expect_end "X under a Cyrillic layout" 10
expect_nothing_left "X under a Cyrillic layout"
setxkbmap -layout us || fail "cannot set the Latin layout back"

# Escape once the saver runs with its picture: back on the screen, drawing frame after frame.
start_until_away
wait_until 30 window_of "$pid" || fail "the saver did not come back from its capture"
"$probe" wait-change first 30000 30000 > /dev/null || fail "the saver draws nothing after its capture"
"$probe" press-escape || fail "cannot press Escape"
expect_nothing_listened "Escape"
expect_end "Escape" 10
expect_nothing_left "Escape"
expect_nothing_listened "the whole run"
echo "capture: a key, SIGTERM, a pointer move or a click beside the panel (a button pressed on it as the window left, let go meanwhile) while away ends the saver, C then Escape goes to the saver or its dialog, keys are read by the key map; no input reaches the program under it; nothing is left in the temporary folder"
