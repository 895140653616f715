# shellcheck shell=bash disable=SC2034,SC2154 # sets globals for the tests; uses theirs
# Waiting in the end-to-end tests, sourced by them: every wait blocks on an event and has a
# deadline. The top-level windows come from one `x11_root_probe watch` connection, which reports
# each map, unmap and destroy as the X server sends it, so a window that shows for a millisecond
# is seen, and tells through a pipe of its own when everything up to a moment is reported; a
# process's end comes from `wait` on it against a timer.
# Keys and clicks that reach the program under the saver come from `x11_root_probe listen`, asked
# through a pipe of its own to tell everything the server has sent it so far.
# Needs $probe and $home (a folder of the test's own) and a function fail; start_host also an array
# pids of the processes the test ends as it exits.

# The saver runs as a new user's would: from folders of its own inside $home, with the staged data
# folder $share, a temporary folder of its own (to tell it empty at the end) and no test switches.
fresh_user() {
  export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache
  export XDG_DATA_DIRS=/nonexistent:$share
  export TMPDIR=$home/tmp XDG_RUNTIME_DIR=$home/runtime
  mkdir -p "$TMPDIR" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  export ASAN_OPTIONS=detect_leaks=0
  unset QUORIL_NONINTERACTIVE QT_QPA_PLATFORM
}

# The test's own processes, ended as it exits (trap end_test EXIT), with the watcher, and its folder.
pids=()
end_test() {
  main_shell || exit
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  stop_watch
  rm -rf "$home"
}

# Whether this is the test's own shell. A child that bash forked for a background command (a
# timer of wait_end) and that is killed before it runs the command runs the test's EXIT trap too,
# which then removed the test's folder under the running test: a trap does its work only here.
main_shell() { [ "$BASHPID" = "$$" ]; }

watch_pid=""
watch_fd=""
watch_in=""
declare -A shown_pid=()   # mapped top-level windows: id -> the pid of their program (0: unknown)
declare -A shown_size=()  # and their sizes, WxH
declare -A mapped_by=()   # pid -> the sizes of every window it mapped, one after the other
events_read=()            # every event read, for a failure's report
event=""                  # the last line read: "<time> map|unmap|destroy|focus-in|focus-out <id> [<w>x<h> <pid>]", or "synced"
focused=""                # the shown window that has the keyboard focus, as far as the events told

# Starts the watcher; returns once it listens, so nothing that happens after can be missed. A window
# that a window manager frames is reported as itself, and so are its focus's comings and goings.
start_watch() {
  local line=""
  mkfifo "$home/watch-in" "$home/watch"
  "$probe" watch < "$home/watch-in" > "$home/watch" &
  watch_pid=$!
  exec {watch_in}> "$home/watch-in" {watch_fd}< "$home/watch"
  read -r -t 10 -u "$watch_fd" line
  [ "$line" = ready ] || fail "the X event watcher did not start: $line"
}

stop_watch() {
  [ -n "$watch_pid" ] && kill "$watch_pid" 2> /dev/null
  watch_pid=""
}

# Reads the events up to this moment: whatever the X server did before the call is then in
# events_read, and in the windows shown.
sync_watch() {
  local deadline=$((${EPOCHREALTIME/./} + 10 * 1000000))
  echo >&"$watch_in"
  event=""
  until [ "$event" = synced ]; do
    next_event "$deadline" || fail "the X event watcher did not answer"
  done
}

listen_pid=""
listen_in=""
listen_out=""
listened=()  # the listener's lines, "<time> key <keycode>" or "<time> button <button>"

# Starts the listener; returns once its window is mapped with the pointer over it. Windows mapped
# after it lie above it.
start_listen() {
  local line=""
  mkfifo "$home/listen-in" "$home/listen"
  "$probe" listen < "$home/listen-in" > "$home/listen" &
  listen_pid=$!
  exec {listen_in}> "$home/listen-in" {listen_out}< "$home/listen"
  read -r -t 10 -u "$listen_out" line
  [ "$line" = ready ] || fail "the input listener did not start: $line"
}

# Sets synced to the lines a probe that answers "synced" (listen, focus) printed since the last
# call, up to the moment of this one: asked on the descriptor `in`, it answers on `out`.
synced=()
read_synced() {
  local in=$1 out=$2 what=$3 line
  synced=()
  echo >&"$in"
  while IFS= read -r -t 10 -u "$out" line; do
    [ "$line" = synced ] && return 0
    synced+=("$line")
  done
  fail "$what did not answer"
}

# Sets listened to every key and click that reached the listener since the last call, up to the
# moment of this one.
read_listener() {
  read_synced "$listen_in" "$listen_out" "the input listener"
  listened=("${synced[@]}")
}

stop_listen() {
  [ -n "$listen_pid" ] && kill "$listen_pid" 2> /dev/null
  listen_pid=""
}

# Reads the next event, waiting until the deadline (microseconds of the real-time clock); false
# once it passed.
next_event() {
  local left seconds what id size pid
  left=$(($1 - ${EPOCHREALTIME/./}))
  [ "$left" -gt 0 ] || return 1
  printf -v seconds '%d.%06d' $((left / 1000000)) $((left % 1000000))
  IFS= read -r -t "$seconds" -u "$watch_fd" event || return 1
  [ "$event" != synced ] || return 0
  events_read+=("$event")
  read -r _ what id size pid <<< "$event"
  case $what in
    map)
      shown_pid[$id]=$pid
      shown_size[$id]=$size
      mapped_by[$pid]="${mapped_by[$pid]:-} $size" ;;
    unmap | destroy)
      unset "shown_pid[$id]" "shown_size[$id]" ;;
    focus-in)
      focused=$id ;;
    focus-out)
      [ "$focused" != "$id" ] || focused="" ;;
  esac
  return 0
}

# Waits until the command (a function over the windows shown) succeeds, looking again after each
# event, at most `seconds`; false at the deadline.
wait_until() {
  local deadline=$((${EPOCHREALTIME/./} + $1 * 1000000))
  shift
  until "$@"; do
    next_event "$deadline" || return 1
  done
}

# The window of the program `pid` that is shown; sets window to its id (and size to its size).
window_of() {
  local id
  for id in "${!shown_pid[@]}"; do
    if [ "${shown_pid[$id]}" = "$1" ]; then
      window=$id size=${shown_size[$id]}
      return 0
    fi
  done
  return 1
}
no_window_of() { ! window_of "$1"; }

# Whether the window has the keyboard focus.
focus_on() { [ "$focused" = "$1" ]; }

# Whether the window is gone from the screen (unmapped or destroyed).
unshown() { [ -z "${shown_pid[$1]:-}" ]; }

# Waits at most `seconds` for the child `pid` to end; sets rc to its exit code. False when it still
# runs then.
wait_end() {
  local pid=$1 seconds=$2 timer ended="" status
  sleep "$seconds" &
  timer=$!
  wait -n -p ended "$pid" "$timer"
  status=$?
  if [ "$ended" != "$pid" ]; then
    return 1
  fi
  # SIGKILL: a timer killed between bash's fork and its exec runs the test's EXIT trap from bash's
  # signal handler, where main_shell's guard did not hold (its false test let the trap go on) and
  # the test's folder went under the running test. SIGKILL runs no trap.
  kill -KILL "$timer" 2> /dev/null
  wait "$timer" 2> /dev/null
  rc=$status
}

# Starts a host window as a saver daemon makes one: the probe's mode `host` or `shot-host` with its
# arguments. Sets host_id once the window is mapped (the probe prints it then), and host_pid.
hosts=0
start_host() {
  local fifo=$home/host$((hosts += 1))
  mkfifo "$fifo"
  "$probe" "$@" > "$fifo" &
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

# Starts one of the probe's waits (its mode and arguments) in the background and returns once it
# watches, so that nothing drawn after the return is missed; finish_wait waits at most `seconds` for
# it to end, sets waited to what it printed after "ready" and returns its exit code.
waits=0
start_wait() {
  local fifo=$home/wait$((waits += 1)) line=""
  mkfifo "$fifo"
  "$probe" "$@" > "$fifo" &
  wait_pid=$!
  pids+=("$wait_pid")
  exec {wait_fd}< "$fifo"
  read -r -t 10 -u "$wait_fd" line
  [ "$line" = ready ] || fail "the probe's $1 did not start: $line"
}

finish_wait() {
  wait_end "$wait_pid" "$1" || fail "the probe's wait did not end within $1 s"
  waited=$(cat <&"$wait_fd")
  exec {wait_fd}<&-
  return "$rc"
}

# Starts the probe's program that holds the keyboard focus (mode focus), as a program the user types
# into; returns once it has the focus, with focus_in and focus_out the descriptors that ask it and
# read it (read_synced), and focus_pid its process. `name` names its pipes.
start_focus() {
  local line=""
  mkfifo "$home/$1-in" "$home/$1"
  "$probe" focus < "$home/$1-in" > "$home/$1" &
  focus_pid=$!
  pids+=("$focus_pid")
  exec {focus_in}> "$home/$1-in" {focus_out}< "$home/$1"
  read -r -t 10 -u "$focus_out" line
  [ "$line" = ready ] || fail "the program typed into did not get the keyboard focus: $line"
}

# Writes and chooses a configuration whose pictures come one after the other by themselves, each the
# desktop with one action of Stylus, tiles, maps and masks off: a picture that starts from the
# desktop on a window that stays on the screen starts from the same frame every time. Stylus's strokes
# only ever add to a picture, so no part of the window shows again what it showed before until the
# next picture starts, which is how follow_pictures counts them (Twist sweeps to and fro: its frames
# show again within one picture). Needs $quo_tool, the quoril-quo program.
desktop_pictures() {
  mkdir -p "$XDG_DATA_HOME/QuorilSS" "$XDG_CONFIG_HOME/Brindlex"
  "$quo_tool" --base "$share/QuorilSS/Quoril.quo" --only Stylus --source D --per-picture 1 --plain --speed 4 \
    --out "$XDG_DATA_HOME/QuorilSS/desktop-each.quo" --settings "$XDG_CONFIG_HOME/Brindlex/Quoril.conf" \
    > "$home/quo.log" 2>&1 || fail "cannot write the configuration of desktop pictures"
}

# Follows the window `id` through `count` new pictures (the probe's wait-repeats) at most `seconds`,
# calling on_picture (the test's, else nothing) with the number of each as it starts. False when
# they did not all come; pictures_told then says what the probe saw.
on_picture() { :; }
pictures_told=""
follow_pictures() {
  local id=$1 count=$2 seconds=$3 line n=0 rest=""
  start_wait wait-repeats "$id" "$count" $((seconds * 1000))
  while IFS= read -r -t $((seconds + 10)) -u "$wait_fd" line; do
    if [[ $line != *" repeat "* ]]; then
      rest=$line
      break
    fi
    n=$((n + 1))
    on_picture "$n"
  done
  finish_wait 10 && return 0
  pictures_told="$n of $count new pictures came within $seconds s (${rest:+$rest, }${waited//$'\n'/, })"
  return 1
}

# What the window `id` did since events_read had `mark` events, up to now: sets unmaps, maps and
# focus_outs to how often it left the screen, came back and lost the keyboard focus, and destroyed
# when it went for good.
window_since() {
  local mark=$1 id=$2 e what of
  unmaps=0 maps=0 focus_outs=0 destroyed=""
  sync_watch
  for e in "${events_read[@]:mark}"; do
    read -r _ what of _ <<< "$e"
    [ "$of" = "$id" ] || continue
    case $what in
      unmap) unmaps=$((unmaps + 1)) ;;
      map) maps=$((maps + 1)) ;;
      focus-out) focus_outs=$((focus_outs + 1)) ;;
      destroy) destroyed=1 ;;
    esac
  done
}
