#!/usr/bin/env bash
# The saver under a window manager (openbox, fluxbox or icewm), on the X server of $DISPLAY. In a
# window of its own (`quoril -window`) it never leaves the screen: every desktop picture of its run
# is the one read before the window first showed, so the manager never takes it for a new window.
# Beside a program the user types into, that program keeps the keyboard focus and gets the keys;
# with the focus, the saver keeps it through its new pictures and gets every key; moved by the user it
# stays where it was put, and a program raised over it stays above it. Full screen (`/s`) it leaves
# the screen for each desktop picture and comes back full screen, holding the keyboard meanwhile,
# whatever the manager does: a key pressed while it is away never reaches the program under it.
#   window_manager.sh <quoril> <x11_root_probe> <staged share folder> <quoril-quo> <manager>
set -u
quoril=$1 probe=$2 share=$3 quo_tool=$4 manager=$5
home=$(mktemp -d)
# shellcheck source=events.sh
source "$(dirname "$0")/events.sh"
manager_pid=""
# The manager first, at once: fluxbox may hang in its handler of SIGTERM, and write into $HOME while
# the folder goes.
stop_manager() {
  [ -n "$manager_pid" ] || return 0
  kill -KILL "$manager_pid" 2> /dev/null
  wait "$manager_pid" 2> /dev/null
  manager_pid=""
}
trap 'main_shell || exit; stop_manager; end_test' EXIT
fresh_user
# With the savers' output, and the end of the manager's (fluxbox's starts with a hundred lines on
# settings it filled in).
fail() {
  echo "FAIL: $manager: $*"
  cat "$home"/*.log 2> /dev/null
  tail -n 20 "$home/manager.out" 2> /dev/null
  exit 1
}
# In the usual evdev keymap of Xvfb: A (a key the saver has no use for: it ends the saver), Down (a
# new picture at once), F9 (tiles on or off) and Escape.
key_a=38 key_down=116 key_f9=75 key_escape=9

case $manager in
  openbox) manager_line=(openbox --sm-disable) ;;
  fluxbox | icewm) manager_line=("$manager") ;;
  *) fail "not a window manager this test knows how to start" ;;
esac
command -v "$manager" > /dev/null || fail "not installed"
# fluxbox and icewm write a first configuration of their own into $HOME, the test's folder. fluxbox's
# default style sets a wallpaper through a helper that fails here and opens a message window of its
# own, which takes the focus at a moment of its own and outlives the test: no wallpaper.
mkdir -p "$HOME/.fluxbox"
echo "background: none" > "$HOME/.fluxbox/overlay"
# Their themes lie in the system's data folders, which the fresh user's list leaves out.
XDG_DATA_DIRS=/usr/local/share:/usr/share "${manager_line[@]}" > "$home/manager.out" 2>&1 &
manager_pid=$!
"$probe" wait-wm 20000 || fail "did not start"
# Still there: a manager that gives up right after it started leaves the windows unframed.
manager_runs() { kill -0 "$manager_pid" 2> /dev/null || fail "ended during the test"; }
manager_runs
# A desktop of many colours (after the manager, which may set a background of its own): the saver's
# pictures of it show every stroke drawn on them.
"$probe" paint || fail "cannot paint the root window"

# Pictures one after the other by themselves, each the desktop with one action.
desktop_pictures
start_watch

# Starts the saver with the given arguments, its output in <log>.log; returns once its window shows,
# with saver its process and own its window.
start_saver() {
  local log=$1
  shift
  "$quoril" "$@" > "$home/$log.log" 2>&1 &
  saver=$!
  pids+=("$saver")
  wait_until 30 window_of "$saver" || fail "$run: the saver never showed its window"
  own=$window
}

# The saver ends with exit code 0 after what was done to end it, and its window goes: the next run
# starts without it.
expect_end() {
  wait_end "$saver" 30 || fail "$run: $1 did not end the saver"
  ended_well "$1"
}
ended_well() {
  [ "$rc" = 0 ] || fail "$run: the saver ended with exit code $rc after $1"
  wait_until 10 no_window_of "$saver" || fail "$run: the saver's window outlived it"
}

# What went wrong in a run, told at its end: a run that fails tells every way it failed.
check_run() {
  local told
  [ "${#wrong[@]}" = 0 ] && return 0
  printf -v told '%s; ' "${wrong[@]}"
  fail "$run: ${told%; } (events: ${events_read[*]:run_mark})"
}

# Follows the saver's window through `count` new pictures, at most `seconds`.
pictures() { follow_pictures "$own" "$1" "$2" || wrong+=("$pictures_told"); }

# Notes what the saver's window did since events_read had `mark` events, up to now, that it must
# never do: leave the screen, come back, go, and (with `focused`) lose the keyboard focus.
never_left() {
  window_since "$1" "$own"
  [ -z "$destroyed" ] || wrong+=("the window went for good")
  [ "$unmaps" = 0 ] || wrong+=("the window left the screen $unmaps times")
  [ "$maps" = 0 ] || wrong+=("the window was mapped again $maps times")
  [ -z "${2:-}" ] || [ "$focus_outs" = 0 ] || wrong+=("the window lost the keyboard focus $focus_outs times")
}

# Sets heard to the lines of the program typed into since it was last asked whose second word is
# `what` (focus-out, focus-in, key).
program_heard() {
  local line word
  heard=()
  read_synced "$focus_in" "$focus_out" "the program typed into"
  for line in "${synced[@]}"; do
    read -r _ word _ <<< "$line"
    [ "$word" != "$1" ] || heard+=("$line")
  done
}

# The program typed into ends with its standard input; the next run starts without its window.
end_program() {
  exec {focus_in}>&- {focus_out}<&-
  wait_until 10 no_window_of "$focus_pid" || fail "$run: the program typed into did not end"
}

# Each run starts with nothing wrong yet; its events are those from here on.
begin_run() {
  run=$1 run_mark=${#events_read[@]}
  wrong=()
}

# a. Beside a program the user types into: the manager gives the new window the focus, then the user
# types into the program beside it. Through the new pictures the window stays on the screen and the
# program keeps the focus; a key pressed then goes to the program (had it reached the saver, a key it
# has no use for would have ended it).
beside_a_program() {
  local mark
  begin_run "-window beside a program the user types into"
  start_saver beside -window
  wait_until 10 focus_on "$own" || fail "$run: the window manager did not give the new window the focus"
  start_focus beside-program
  mark=${#events_read[@]}
  pictures 5 90
  never_left "$mark"
  program_heard focus-out
  [ "${#heard[@]}" = 0 ] || wrong+=("the program typed into lost the keyboard focus: ${heard[*]}")
  "$probe" press-keys "$key_a" > /dev/null || fail "cannot press A"
  program_heard key
  [[ ${heard[*]} == *" key $key_a" ]] || wrong+=("a key pressed did not reach the program typed into")
  kill -0 "$saver" 2> /dev/null || wrong+=("the saver ended after a key pressed in the program beside it")
  check_run
  manager_runs
  kill -TERM "$saver"
  expect_end SIGTERM
  end_program
}

# b. With the focus, as the manager gives it to a new window (a click into it would end it): through
# the new pictures it keeps it and stays on the screen, and keys pressed at moments spread over them
# (a new picture at once, tiles on) go to the saver, never to the program beside it. Escape ends it.
with_the_focus() {
  local mark
  begin_run "-window with the focus"
  start_focus focused-program
  start_saver focused -window
  wait_until 10 focus_on "$own" || fail "$run: the window manager did not give the new window the focus"
  program_heard key
  mark=${#events_read[@]}
  spread_keys=("$key_down" "$key_f9" "$key_down" "$key_down")
  on_picture() {
    [ "$1" -gt "${#spread_keys[@]}" ] && return 0
    "$probe" press-keys "${spread_keys[$1 - 1]}" > /dev/null || fail "cannot press a key"
  }
  pictures 5 90
  on_picture() { :; }
  never_left "$mark" focused
  program_heard key
  [ "${#heard[@]}" = 0 ] || wrong+=("keys pressed for the saver reached the program beside it: ${heard[*]}")
  "$probe" press-keys "$key_escape" > /dev/null || fail "cannot press Escape"
  wait_end "$saver" 10 || wrong+=("Escape did not end the saver")
  program_heard key
  [ "${#heard[@]}" = 0 ] || wrong+=("Escape reached the program beside the saver")
  check_run
  manager_runs
  ended_well Escape
  end_program
}

# c. Moved by the user, the window stays where it was put through its new pictures, and the program
# the user raised over part of it by a click stays above it: a window that came back from a capture
# would be placed and stacked anew by the manager, as one new on the screen.
moved_by_the_user() {
  local mark program program_x program_y place now
  begin_run "-window moved by the user"
  start_focus moved-program
  wait_until 10 window_of "$focus_pid" || fail "$run: the program's window did not show"
  program=$window
  "$probe" move "$program" 700 500 10000 > /dev/null || fail "$run: the window manager did not move the program's window"
  read -r program_x program_y <<< "$("$probe" place "$program")"
  start_saver moved -window
  # Over the program's top left corner; the rest of the program stays uncovered.
  place=$("$probe" move "$own" 100 60 10000) || fail "$run: the window manager did not move the window: it stands at $place"
  "$probe" above "$own" "$program" > /dev/null || fail "$run: the new window did not come above the program"
  "$probe" button 1 click $((program_x + 80)) $((program_y + 80)) || fail "cannot click on the program"
  "$probe" above "$program" "$own" 10000 > /dev/null || wrong+=("a click on the program did not raise it over the window")
  mark=${#events_read[@]}
  pictures 3 60
  never_left "$mark"
  now=$("$probe" place "$own")
  [ "$now" = "$place" ] || wrong+=("the window moved to $place stood at $now after the new pictures")
  "$probe" above "$program" "$own" > /dev/null || wrong+=("the program raised over the window lay below it after the new pictures")
  check_run
  manager_runs
  kill -TERM "$saver"
  expect_end SIGTERM
  end_program
}

# d. Full screen over the program under it: the window leaves the screen for each new picture and
# comes back full screen. A key pressed about 0.1 s into a capture goes to the saver, held by it
# whatever the manager does, never to the program: Down asks for the next picture (the next capture
# follows at once), Escape ends the saver.
full_screen() {
  local screen_size captures=4 in_capture=0 deadline n key pressed at what size
  begin_run "/s over the program under it"
  start_listen
  screen_size=$("$probe" screen-size) || fail "cannot read the screen's size"
  start_saver full /s
  deadline=$((${EPOCHREALTIME/./} + 60 * 1000000))
  for ((n = 1; n <= captures; n++)); do
    until [[ $event == *" unmap $own" ]]; do
      next_event "$deadline" || fail "$run: no capture $n (events: ${events_read[*]:run_mark})"
      [[ $event != *" destroy $own" ]] || fail "$run: the saver's window went before capture $n"
    done
    # As a user presses a key: about 0.1 s into the capture.
    sleep 0.1
    key=$key_down
    [ "$n" -lt "$captures" ] || key=$key_escape
    pressed=$("$probe" press-keys "$key") || fail "cannot press a key"
    # Back full screen, or gone after Escape: the key counts once it came while the window was away
    # (on a slow machine the window may be back before the key).
    until [[ $event == *" map $own "* || $event == *" destroy $own" ]]; do
      next_event "$deadline" ||
        fail "$run: the window did not come back from capture $n (events: ${events_read[*]:run_mark})"
    done
    read -r at what _ size _ <<< "$event"
    if [ "$what" = map ]; then
      [ "$size" = "$screen_size" ] || wrong+=("back from capture $n at $size, not full screen ($screen_size)")
      [ "${pressed%% *}" -lt "$at" ] && in_capture=$((in_capture + 1))
    else
      [ "$n" = "$captures" ] || fail "$run: the saver ended during capture $n"
      in_capture=$((in_capture + 1))
    fi
  done
  wait_end "$saver" 30 || wrong+=("Escape pressed during a capture did not end the saver")
  read_listener
  [ "${#listened[@]}" = 0 ] || wrong+=("keys pressed during the captures reached the program under the saver: ${listened[*]}")
  [ "$in_capture" -gt 0 ] || wrong+=("no key came while the window was away: the captures were shorter than 0.1 s")
  check_run
  manager_runs
  ended_well "Escape pressed during a capture"
  stop_listen
}

beside_a_program
with_the_focus
moved_by_the_user
full_screen
stop_watch
[ -z "$(ls -A "$TMPDIR")" ] || fail "the savers left files in their temporary folder: $(ls -A "$TMPDIR")"
echo "window manager $manager: -window stays on the screen through its new pictures, leaves the focus and the keys to the program typed into beside it, keeps them when it has the focus, stays where the user moved it and below the program raised over it; /s holds the keys during its captures and comes back full screen"
