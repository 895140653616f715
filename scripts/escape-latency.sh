#!/usr/bin/env bash
# How quickly the saver answers a press at a random moment: Escape, SIGTERM, key C and the audio
# panel's keys.
#
# Starts the installed saver (`quoril /s`) on its own Xvfb server at the given size, once per
# press, each time with a fresh home and a generated picture as the desktop, and measures:
#   escape  the time from the key (once xdotool has sent it) to the end of the process;
#   term    the time from SIGTERM to the end of the process;
#   c       the time from the key until the configuration dialog's window is mapped; the dialog
#           is then closed with Escape and the saver must run on. With --probe, also the time
#           from the Escape until no pixel of the dialog is left on the screen.
#   m, enter, button
#           the time from the first M of the run until the audio panel is on the screen, then,
#           a moment later, from the key M, the key Enter or a click on the panel's own M button
#           until the panel is gone from the screen (none of its pixels left);
#   box     the first M as above, then a click on the panel's CD button, which opens a message box
#           ("Audio CD could not be opened!" without a drive), and the time from the Enter that
#           closes the box until no pixel of it is left.
#           These kinds need --probe, and press at a late moment only, with the window on screen.
# The moments are counted from the first time the saver's window is on screen: every other press
# falls in the first seconds, while the desktop is captured (the saver takes its window away to
# read the screen), the others later. A press that brings no answer within --limit is lost; the
# saver is then ended with a signal. X events are stamped as they arrive from the server (an
# `xev` watching the screen's top-level windows), so a time does not depend on how often this
# script looks; pixels on the screen are watched every 2 ms by the X11 probe of the end-to-end
# tests, which stamps what it sees itself. Prints each press, then per measure the worst and
# median time and the lost presses.
#
#   escape-latency.sh [--quoril PATH] [--share DIR] [--size WxH] [--cores LIST] [--runs N]
#                     [--kinds LIST] [--config FILE] [--display :N] [--limit MS]
#                     [--early MS] [--late MS] [--seed N] [--probe PATH]
#
#   --quoril   the saver to start (default: quoril on the PATH)
#   --share    the machine-wide data folder holding QuorilSS/ (default: next to the binary's bin/)
#   --size     screen size (default 3840x2160)
#   --cores    run the saver on these cores only, as taskset -c takes them (e.g. 0,1)
#   --runs     presses of each kind (default 10)
#   --kinds    which presses, comma-separated, in this order: escape,term,c,m,enter,button,box
#              (the default: escape,term,c)
#   --config   the run configuration (.quo) the saver runs: it is put in the user's data folder
#              and named in the user's settings, as the configuration dialog's Save As does; each
#              run checks that the saver read it (by the file's access time)
#   --display  the Xvfb display to use (default :97)
#   --limit    how long an answer is waited for before the press counts as lost (default 3000 ms)
#   --early    the first seconds: every other press falls in 0..MS (default 3000)
#   --late     the others fall in --early..MS (default 12000)
#   --seed     seed of the moments (default: a new one, printed)
#   --probe    the X11 probe (tests/e2e/x11_root_probe.cpp, built with the tests as
#              x11_root_probe): needed by the panel kinds, and checks that the dialog of c leaves
#              no trace
#
# A configuration of chosen classes is written by quoril-quo (bench/, -DQUORIL_BUILD_BENCH=ON):
#   quoril-quo --base <prefix>/share/QuorilSS/Quoril.quo --only Crater,Plop --out heavy.quo
set -euo pipefail

quoril=$(command -v quoril || true)
share=""
size=3840x2160
cores=""
runs=10
kinds=escape,term,c
config=""
display=:97
limit_ms=3000
early_ms=3000
late_ms=12000
seed=""
probe=""
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || { echo "$1 needs a value" >&2; exit 2; }
  case $1 in
    --quoril) quoril=$2 ;;
    --share) share=$2 ;;
    --size) size=$2 ;;
    --cores) cores=$2 ;;
    --runs) runs=$2 ;;
    --kinds) kinds=$2 ;;
    --config) config=$2 ;;
    --display) display=$2 ;;
    --limit) limit_ms=$2 ;;
    --early) early_ms=$2 ;;
    --late) late_ms=$2 ;;
    --seed) seed=$2 ;;
    --probe) probe=$2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done

fail() { echo "$*" >&2; exit 2; }
is_number() { [[ $1 =~ ^[0-9]+$ ]]; }
[ -x "$quoril" ] || fail "no saver to start (give --quoril)"
if [ -z "$share" ]; then share=$(cd "$(dirname "$quoril")/../share" 2> /dev/null && pwd) || share=""; fi
[ -f "$share/QuorilSS/Quoril.quo" ] || fail "no QuorilSS/Quoril.quo in '$share' (give --share)"
[[ $size =~ ^[0-9]+x[0-9]+$ ]] || fail "--size is WxH"
[[ $display =~ ^:[0-9]+$ ]] || fail "--display is :N"
for n in "$runs" "$limit_ms" "$early_ms" "$late_ms" ${seed:+"$seed"}; do is_number "$n" || fail "not a number: $n"; done
[ "$late_ms" -gt "$early_ms" ] || fail "--late must be past --early"
IFS=, read -r -a kind_list <<< "$kinds"
for kind in "${kind_list[@]}"; do
  case $kind in
    escape | term | c) ;;
    m | enter | button | box) [ -x "$probe" ] || fail "the kind $kind needs --probe" ;;
    *) fail "unknown kind $kind (escape, term, c, m, enter, button, box)" ;;
  esac
done
if [ -n "$probe" ]; then [ -x "$probe" ] || fail "cannot run the probe $probe"; fi
if [ -n "$config" ]; then
  { [ -f "$config" ] && [ -r "$config" ]; } || fail "cannot read the configuration $config"
fi
for tool in Xvfb xdotool xev xprop xwininfo stdbuf display; do
  command -v $tool > /dev/null || fail "$tool is needed (packages xvfb, xdotool, x11-utils, imagemagick)"
done
((BASH_VERSINFO[0] * 100 + BASH_VERSINFO[1] >= 501)) || fail "bash 5.1 or later is needed (wait -n -p)"
[ -e "/tmp/.X${display#:}-lock" ] && fail "display $display is in use (give --display)"
[ -n "$seed" ] || seed=$((RANDOM * 32768 + RANDOM))
RANDOM=$seed

xvfb_pid=""
xev_pid=""
stamp_pid=""
saver_pid=""
timer_pid=""
watch_pid=""
cleanup() {
  local pid
  for pid in "$saver_pid" "$timer_pid" "$watch_pid" "$xev_pid" "$stamp_pid" "$xvfb_pid"; do
    if [ -n "$pid" ]; then kill "$pid" 2> /dev/null || true; fi
  done
  rm -rf "$work"
}
work=$(mktemp -d)
trap cleanup EXIT
# The settings name the configuration by its path, which must need no quoting there.
[[ $work =~ ^[A-Za-z0-9._/-]+$ ]] || fail "the temporary folder $work needs a plain path (set TMPDIR)"

# ---- clock, pauses and waits ---------------------------------------------------------------------

# A pause without starting a process each time: a read that times out on a pipe nobody writes.
mkfifo "$work/pause"
exec {pause_fd}<> "$work/pause"
pause_ms() {
  local seconds
  printf -v seconds '%d.%03d' $(($1 / 1000)) $(($1 % 1000))
  read -r -t "$seconds" -u "$pause_fd" _ || true
}
ms_text() { printf '%d.%d' $(($1 / 1000)) $(($1 % 1000 / 100)); }

# Waits for the saver to end, at most `limit` ms; sets ended_at to the moment it ended (in
# microseconds), or empties it.
ended_at=""
wait_for_end() {
  local ended="" seconds
  printf -v seconds '%d.%03d' $(($1 / 1000)) $(($1 % 1000))
  sleep "$seconds" &
  timer_pid=$!
  wait -n -p ended "$saver_pid" "$timer_pid" 2> /dev/null || true
  ended_at=${EPOCHREALTIME/./}
  if [ "$ended" = "$saver_pid" ]; then
    saver_pid=""
    kill "$timer_pid" 2> /dev/null || true
  else
    ended_at=""
  fi
  wait "$timer_pid" 2> /dev/null || true
  timer_pid=""
}

# Ends a saver that did not end by itself: SIGTERM, then SIGKILL.
end_saver() {
  [ -n "$saver_pid" ] || return 0
  kill -TERM "$saver_pid" 2> /dev/null || true
  wait_for_end 5000
  [ -n "$ended_at" ] && return 0
  echo "  the saver did not end within 5 s of SIGTERM: killed"
  kill -KILL "$saver_pid" 2> /dev/null || true
  wait "$saver_pid" 2> /dev/null || true
  saver_pid=""
}

# ---- the X server and its top-level windows ------------------------------------------------------

Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 1 200); do xdotool getdisplaygeometry > /dev/null 2>&1 && break; pause_ms 50; done
xdotool getdisplaygeometry > /dev/null 2>&1 || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }

# A busy picture as the desktop: the saver starts from a capture of it.
# (display answers 1 after setting the root window's picture: what it says tells a failure.)
display -size "$size" -window root plasma:fractal > "$work/desktop.log" 2>&1 || true
[ ! -s "$work/desktop.log" ] || { cat "$work/desktop.log" >&2; fail "cannot draw the desktop picture"; }

# Every map and unmap of a top-level window, stamped (microseconds) as it comes from the server.
mkfifo "$work/xev"
stdbuf -oL xev -root -event substructure > "$work/xev" 2> /dev/null &
xev_pid=$!
what=""
while IFS= read -r line; do
  case $line in
    # (A program withdrawing its window also sends a synthetic unmap: the server's own one counts.)
    MapNotify*"synthetic NO"* | UnmapNotify*"synthetic NO"* | DestroyNotify*"synthetic NO"*)
      stamp=${EPOCHREALTIME/./}
      what=${line%% *} ;;
    *"event 0x"*", window 0x"*)
      if [ -n "$what" ]; then
        window=${line#*, window }
        echo "$stamp $what ${window%%,*}"
      fi
      what="" ;;
  esac
done < "$work/xev" > "$work/events" &
stamp_pid=$!
pause_ms 300

# The events file is read forward: each look takes the events that came since the last one.
exec {events_fd}< "$work/events"
partial=""
declare -A window_role=()
saver_window=""
saver_shown_at=""
saver_mapped=0
saver_aways=0
dialog_window=""
dialog_at=""
dialog_gone=0
box_window=""

# Whose window it is and what: saver (the saver's own window), dialog (the configuration
# dialog), box (another dialog of the saver: a message box), or other (another program's window).
role_of() {
  local window=$1 props pid
  props=$(xprop -id "$window" _NET_WM_PID WM_NAME _NET_WM_WINDOW_TYPE 2> /dev/null || true)
  pid=$(sed -n 's/^_NET_WM_PID(CARDINAL) = //p' <<< "$props")
  if [ -z "$pid" ] || [ "$pid" != "$saver_pid" ]; then
    echo other
  elif grep -q '^WM_NAME.* = "Quoril Configuration"$' <<< "$props"; then
    echo dialog
  elif grep -q '_NET_WM_WINDOW_TYPE_DIALOG' <<< "$props"; then
    echo box
  elif grep -q '^WM_NAME.* = "Quoril"$' <<< "$props" && grep -q '_NET_WM_WINDOW_TYPE_NORMAL' <<< "$props"; then
    echo saver
  else
    echo other
  fi
}

take_event() {
  local stamp=$1 what=$2 window=$3 role
  if [ "$what" = MapNotify ] && [ -z "${window_role[$window]:-}" ]; then
    role=$(role_of "$window")
    if [ "$role" = saver ] && [ -n "$saver_window" ] && [ "$saver_window" != "$window" ]; then role=other; fi
    window_role[$window]=$role
  fi
  role=${window_role[$window]:-other}
  case $role/$what in
    saver/MapNotify)
      saver_window=$window
      saver_mapped=1
      [ -n "$saver_shown_at" ] || saver_shown_at=$stamp ;;
    saver/UnmapNotify | saver/DestroyNotify)
      [ "$saver_mapped" = 1 ] && saver_aways=$((saver_aways + 1))
      saver_mapped=0 ;;
    dialog/MapNotify)
      dialog_window=$window
      [ -n "$dialog_at" ] || dialog_at=$stamp ;;
    dialog/UnmapNotify | dialog/DestroyNotify) dialog_gone=1 ;;
    box/MapNotify) box_window=$window ;;
  esac
}

look_at_events() {
  local line
  while true; do
    if IFS= read -r -u "$events_fd" line; then
      line=$partial$line
      partial=""
      # shellcheck disable=SC2086 # the three fields of an event line
      take_event $line
    else
      partial=$partial$line
      return 0
    fi
  done
}

# ---- one press -----------------------------------------------------------------------------------

# The user's settings name the configuration to run, as a Save As in the configuration dialog
# leaves them; the file's access time is set back to tell afterwards whether it was read.
config_copy=""
install_config() {
  local home=$1 name
  [ -n "$config" ] || return 0
  name=$(basename "$config" | tr -c 'A-Za-z0-9._\n-' '_')
  config_copy=$XDG_DATA_HOME/QuorilSS/$name
  mkdir -p "$XDG_DATA_HOME/QuorilSS" "$XDG_CONFIG_HOME/Brindlex"
  cp "$config" "$config_copy"
  printf '[General]\nQuoSSCfg=%s\n' "$config_copy" > "$XDG_CONFIG_HOME/Brindlex/Quoril.conf"
  touch -a -d @86400 "$config_copy"
}
config_was_read() { [ "$(stat -c %X "$1")" -gt 86400 ]; }

# Whether this file system records reads at all (a noatime mount does not).
atime_known=1
if [ -n "$config" ]; then
  echo probe > "$work/atime-probe"
  touch -a -d @86400 "$work/atime-probe"
  cat "$work/atime-probe" > /dev/null
  if ! config_was_read "$work/atime-probe"; then
    atime_known=0
    echo "note: $work records no access times: whether the saver reads the configuration is not checked"
  fi
fi

start_saver() {
  local home=$1
  look_at_events
  window_role=()
  saver_window="" saver_shown_at="" saver_mapped=0 saver_aways=0
  dialog_window="" dialog_at="" dialog_gone=0 box_window=""
  unset QUORIL_NONINTERACTIVE QT_QPA_PLATFORM
  if [ -n "$cores" ]; then
    taskset -c "$cores" "$quoril" /s > "$home/saver.log" 2>&1 &
  else
    "$quoril" /s > "$home/saver.log" 2>&1 &
  fi
  saver_pid=$!
}

# Waits until the saver's window is first on screen; false when it never comes.
wait_for_window() {
  local started=$1
  while [ -z "$saver_shown_at" ]; do
    [ $((${EPOCHREALTIME/./} - started)) -lt 30000000 ] || return 1
    kill -0 "$saver_pid" 2> /dev/null || return 1
    pause_ms 5
    look_at_events
  done
}

# Waits for the dialog's window, at most --limit ms after `from`.
wait_for_dialog() {
  local from=$1
  while [ -z "$dialog_at" ] && [ $((${EPOCHREALTIME/./} - from)) -lt $((limit_ms * 1000)) ]; do
    pause_ms 5
    look_at_events
  done
}

close_dialog() {
  local from
  if [ -n "$probe" ]; then
    watch_window "$dialog_window"
    xdotool windowfocus "$dialog_window" key --delay 0 Escape 2> /dev/null || true
    watched c-gone
  else
    xdotool windowfocus "$dialog_window" key --delay 0 Escape 2> /dev/null || true
  fi
  from=${EPOCHREALTIME/./}
  while [ "$dialog_gone" = 0 ] && [ $((${EPOCHREALTIME/./} - from)) -lt $((limit_ms * 1000)) ]; do
    pause_ms 5
    look_at_events
  done
  [ "$dialog_gone" = 1 ]
}

# ---- pixels on the screen --------------------------------------------------------------------------

# The probe watches an area of the screen from its first look on (wait-area); it answers the
# moment it saw the area as asked. watch_area returns after that first look, watched then records
# the time from the press just made until that moment.
mkfifo "$work/watch"
watch_fd=""
watch_area() {
  local line=""
  "$probe" wait-area "$@" "$limit_ms" > "$work/watch" &
  watch_pid=$!
  exec {watch_fd}< "$work/watch"
  read -r -t 10 -u "$watch_fd" line || true
  [ "$line" = ready ] || echo "  the probe did not start: $line"
}
watched() {
  local measure=$1 sent line=""
  sent=${EPOCHREALTIME/./}
  read -r -t $((limit_ms / 1000 + 10)) -u "$watch_fd" line || true
  exec {watch_fd}<&-
  wait "$watch_pid" 2> /dev/null || true
  watch_pid=""
  if [[ $line =~ ^[0-9]+$ ]]; then record "$measure" $((line > sent ? line - sent : 0)); else record "$measure" ""; fi
}

# Watches until no pixel of a just mapped window is left on the screen, once it is drawn (a window
# shows what lies under it until its program draws it; it may have been drawn already).
watch_window() {
  local info x y w h
  info=$(xwininfo -id "$1" 2> /dev/null || true)
  x=$(sed -n 's/^ *Absolute upper-left X: *//p' <<< "$info")
  y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<< "$info")
  w=$(sed -n 's/^ *Width: *//p' <<< "$info")
  h=$(sed -n 's/^ *Height: *//p' <<< "$info")
  "$probe" wait-area "${x:-0}" "${y:-0}" "${w:-1}" "${h:-1}" drawn 2000 > /dev/null || true
  pause_ms 300
  watch_area "${x:-0}" "${y:-0}" "${w:-1}" "${h:-1}" gone
}

# ---- the audio panel ------------------------------------------------------------------------------

# The first M of a run: until the panel is on the screen, told by its bottom-right corner turning
# to the panel's black paper; then its rectangle, "x y w h".
panel_rect=""
first_m() {
  local w=${size%x*} h=${size#*x}
  watch_area $((w - 120)) $((h - 30)) 120 30 panel
  xdotool key --delay 0 m
  watched first-m
  panel_rect=$("$probe" panel-rect || true)
}

# Clicks the panel's control whose design rectangle (432 x 62 at the normal size) has its middle
# at design point (dx, dy).
click_in_panel() {
  local x y w h
  read -r x y w h <<< "$panel_rect"
  xdotool mousemove $((x + w * $1 / 432)) $((y + h * $2 / 62)) click 1
}

# Hides the shown panel with M, Enter or its own M button; until none of its pixels is left.
hide_panel() {
  local how=$1 x y w h
  read -r x y w h <<< "$panel_rect"
  # The pointer waits over the button: a move while the panel shows does not end the saver.
  [ "$how" = button ] && xdotool mousemove $((x + w * 418 / 432)) $((y + h * 12 / 62))
  watch_area "$x" "$y" "$w" "$h" gone
  case $how in
    m) xdotool key --delay 0 m ;;
    enter) xdotool key --delay 0 Return ;;
    button) xdotool click 1 ;;
  esac
  watched "$how"
}

# The panel's CD button without a drive brings a message box; Enter closes it, and none of its
# pixels may be left.
box_over_panel() {
  local from
  click_in_panel 359 50
  from=${EPOCHREALTIME/./}
  while [ -z "$box_window" ] && [ $((${EPOCHREALTIME/./} - from)) -lt $((limit_ms * 1000)) ]; do
    pause_ms 5
    look_at_events
  done
  if [ -z "$box_window" ]; then
    record box-gone ""
    return 0
  fi
  watch_window "$box_window"
  xdotool windowfocus "$box_window" key --delay 0 Return 2> /dev/null || true
  watched box-gone
}

# Waits until the saver's window is on the screen (not away for a desktop capture).
wait_on_screen() {
  local from=${EPOCHREALTIME/./}
  while [ "$saver_mapped" = 0 ] && [ $((${EPOCHREALTIME/./} - from)) -lt 20000000 ]; do
    pause_ms 5
    look_at_events
  done
}

# ---- counting --------------------------------------------------------------------------------------

declare -A times=() lost=() presses=() unexpected=()
measure_order=()
leaving_runs=0
press_text=""

# One measure of a press: its time in microseconds, or empty when it was lost.
record() {
  local measure=$1 took=$2
  [ -n "${presses[$measure]:-}" ] || measure_order+=("$measure")
  presses[$measure]=$((${presses[$measure]:-0} + 1))
  if [ -n "$took" ]; then
    times[$measure]="${times[$measure]:-} $took"
    press_text="$press_text, $measure $(ms_text "$took") ms"
  else
    lost[$measure]=$((${lost[$measure]:-0} + 1))
    press_text="$press_text, $measure lost"
  fi
}

press_once() {
  local run=$1 kind=$2 moment_ms=$3
  local home=$work/home-$run-$kind
  mkdir -p "$home"
  export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache
  export XDG_DATA_DIRS=/nonexistent:$share
  # The saver's temporary files go where they can be counted, and are removed with the rest.
  export TMPDIR=$home/tmp XDG_RUNTIME_DIR=$home/runtime
  mkdir -p "$TMPDIR"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  install_config "$home"

  local launched
  launched=${EPOCHREALTIME/./}
  start_saver "$home"
  if ! wait_for_window "$launched"; then
    echo "run $run $kind: the saver showed no window within 30 s"
    cat "$home/saver.log"
    exit 1
  fi
  local due=$((saver_shown_at + moment_ms * 1000)) left
  left=$(((due - ${EPOCHREALTIME/./}) / 1000))
  [ "$left" -gt 0 ] && pause_ms "$left"
  look_at_events
  if ! kill -0 "$saver_pid" 2> /dev/null; then
    echo "run $run $kind: the saver ended by itself"
    cat "$home/saver.log"
    exit 1
  fi

  local away="" start outcome="" aways=$saver_aways
  press_text=""
  case $kind in
    m | enter | button | box) wait_on_screen ;;
  esac
  if [ "$saver_mapped" = 0 ]; then away="window away, "; fi
  case $kind in
    escape)
      # Starting xdotool takes long on a busy machine: the clock starts once it has sent the key.
      xdotool key --delay 0 Escape
      start=${EPOCHREALTIME/./}
      wait_for_end "$limit_ms"
      if [ -n "$ended_at" ]; then record escape $((ended_at - start)); else record escape ""; outcome="ran on"; fi ;;
    term)
      kill -TERM "$saver_pid"
      start=${EPOCHREALTIME/./}
      wait_for_end "$limit_ms"
      if [ -n "$ended_at" ]; then record term $((ended_at - start)); else record term ""; outcome="ran on"; fi ;;
    c)
      xdotool key --delay 0 c
      start=${EPOCHREALTIME/./}
      wait_for_dialog "$start"
      if [ -n "$dialog_at" ]; then
        record c $((dialog_at > start ? dialog_at - start : 0))
        if close_dialog; then
          # Closing the dialog leaves the saver running, as before the key.
          pause_ms 500
          if kill -0 "$saver_pid" 2> /dev/null; then outcome="closed, saver ran on"; else outcome="closed, saver ENDED"; fi
        else
          outcome="the dialog did not close"
        fi
      else
        record c ""
        if kill -0 "$saver_pid" 2> /dev/null; then outcome="no dialog"; else outcome="no dialog, saver ENDED"; fi
      fi ;;
    m | enter | button | box)
      first_m
      if [ -z "$panel_rect" ]; then
        outcome="no panel on the screen"
      elif [ "$kind" = box ]; then
        box_over_panel
      else
        # The panel goes at a random point of the step under way.
        pause_ms $((200 + RANDOM % 1800))
        hide_panel "$kind"
      fi
      kill -0 "$saver_pid" 2> /dev/null || outcome="saver ENDED" ;;
  esac
  if [[ $outcome == *ENDED* ]]; then unexpected[$kind]=$((${unexpected[$kind]:-0} + 1)); fi
  end_saver
  look_at_events

  local notes=""
  if [ -n "$config_copy" ] && [ "$atime_known" = 1 ]; then
    if ! config_was_read "$config_copy"; then
      echo "run $run $kind: the saver did not read $config_copy; its settings:"
      cat "$XDG_CONFIG_HOME/Brindlex/Quoril.conf"
      exit 1
    fi
    notes=", config read"
  fi
  local left_behind
  left_behind=$(find "$TMPDIR" -mindepth 1 -maxdepth 1 | wc -l)
  if [ "$left_behind" -gt 0 ]; then
    notes="$notes, left $left_behind in TMPDIR"
    leaving_runs=$((leaving_runs + 1))
  fi

  printf 'run %2d %-6s at %5d ms (%saway %d times before; shown %d ms after start%s): %s%s\n' \
    "$run" "$kind" "$moment_ms" "$away" "$aways" $(((saver_shown_at - launched) / 1000)) "$notes" \
    "${press_text#, }" "${outcome:+, $outcome}"
}

# The moment of a press, in ms after the window showed: the first seconds on odd runs, except for
# the panel, which is pressed for at a late moment only. (No subshell: it would draw from a
# generator of its own.)
moment=0
draw_moment() {
  if [ $(($1 % 2)) = 1 ] && [[ $2 =~ ^(escape|term|c)$ ]]; then
    moment=$((RANDOM % early_ms))
  else
    moment=$((early_ms + (RANDOM * 32768 + RANDOM) % (late_ms - early_ms + 1)))
  fi
}

echo "size $size cores ${cores:-all} runs $runs of ${kinds} seed $seed config ${config:-shipped}"
for run in $(seq 1 "$runs"); do
  for kind in "${kind_list[@]}"; do
    draw_moment "$run" "$kind"
    press_once "$run" "$kind" "$moment"
  done
done

median_of() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
for measure in "${measure_order[@]}"; do
  values=${times[$measure]:-}
  worst=$(tr ' ' '\n' <<< "$values" | grep -v '^$' | sort -n | tail -1 || true)
  median=$(median_of <<< "$values" || true)
  case $measure in
    escape) what="Escape to end" ;;
    term) what="SIGTERM to end" ;;
    c) what="key C to dialog" ;;
    c-gone) what="dialog closed to gone" ;;
    first-m) what="first M to panel" ;;
    m) what="M to panel gone" ;;
    enter) what="Enter to panel gone" ;;
    button) what="button to panel gone" ;;
    box-gone) what="box closed to gone" ;;
  esac
  worst_text=-
  median_text=-
  if [ -n "$worst" ]; then worst_text=$(ms_text "$worst"); median_text=$(ms_text "$median"); fi
  printf '%-22s presses %d  worst %s ms  median %s ms  lost %d\n' "$what" "${presses[$measure]:-0}" \
    "$worst_text" "$median_text" "${lost[$measure]:-0}"
done
for kind in "${kind_list[@]}"; do
  if [ -n "${unexpected[$kind]:-}" ]; then echo "$kind: the saver ended ${unexpected[$kind]} times"; fi
done
echo "runs that left something in the temporary folder: $leaving_runs"
