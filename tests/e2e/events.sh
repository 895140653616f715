# shellcheck shell=bash disable=SC2034,SC2154 # sets globals for the tests; uses theirs
# Waiting in the end-to-end tests, sourced by them: every wait blocks on an event and has a
# deadline. The top-level windows come from one `x11_root_probe watch` connection, which reports
# each map, unmap and destroy as the X server sends it, so a window that shows for a millisecond
# is seen; a process's end comes from `wait` on it against a timer.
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
declare -A shown_pid=()   # mapped top-level windows: id -> the pid of their program (0: unknown)
declare -A shown_size=()  # and their sizes, WxH
declare -A mapped_by=()   # pid -> the sizes of every window it mapped, one after the other
events_read=()            # every event read, for a failure's report
event=""                  # the last event read: "<time> map|unmap|destroy|focus-in|focus-out <id> [<w>x<h> <pid>]"
focused=""                # the shown window that has the keyboard focus, as far as the events told

# Starts the watcher; returns once it listens, so nothing that happens after can be missed. A window
# that a window manager frames is reported as itself, and so are its focus's comings and goings.
start_watch() {
  local line=""
  mkfifo "$home/watch"
  "$probe" watch > "$home/watch" &
  watch_pid=$!
  exec {watch_fd}< "$home/watch"
  read -r -t 10 -u "$watch_fd" line
  [ "$line" = ready ] || fail "the X event watcher did not start: $line"
}

stop_watch() {
  [ -n "$watch_pid" ] && kill "$watch_pid" 2> /dev/null
  watch_pid=""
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
# read it (read_synced). `name` names its pipes.
start_focus() {
  local line=""
  mkfifo "$home/$1-in" "$home/$1"
  "$probe" focus < "$home/$1-in" > "$home/$1" &
  pids+=("$!")
  exec {focus_in}> "$home/$1-in" {focus_out}< "$home/$1"
  read -r -t 10 -u "$focus_out" line
  [ "$line" = ready ] || fail "the program typed into did not get the keyboard focus: $line"
}
