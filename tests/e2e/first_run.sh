#!/usr/bin/env bash
# First run as a user sees it, on the X server of $DISPLAY: a fresh home, the shipped default
# configuration in the machine-wide data folder, a known picture as the desktop.
#   first_run.sh <quoril> <x11_root_probe> <staged share folder>
set -u
quoril=$1 probe=$2 share=$3
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache
export XDG_DATA_DIRS=/nonexistent:$share
export ASAN_OPTIONS=detect_leaks=0
unset QUORIL_NONINTERACTIVE QT_QPA_PLATFORM
fail() { echo "FAIL: $*"; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

# A preview of a window that does not exist ends at once, with exit code 0: it waits for no window
# and no picture (the bound leaves room for a sanitizer build's start on a busy machine).
start=$(date +%s%N)
timeout 5 "$quoril" /p 123456789 || fail "/p of a missing window: exit code $?"
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$elapsed" -lt 3000 ] || fail "/p of a missing window took $elapsed ms"

"$probe" paint || fail "cannot paint the root window"
"$quoril" /s > "$home/saver.log" 2>&1 &
pid=$!

# The saver covers the screen alone (no message box) and shows the captured desktop: the picture
# itself, or the display layers made from it (tiles, maps, masks: the first action may already
# have moved much of it).
shown=0
for _ in $(seq 1 150); do
  sleep 0.2
  if "$probe" desktop 35 > /dev/null; then shown=1; break; fi
done
[ "$shown" = 1 ] || { "$probe" windows; "$probe" desktop 35; cat "$home/saver.log"; fail "the desktop is not shown full screen"; }
first=$("$probe" checksum)
screen=$("$probe" windows | head -1 | awk '{print $2}')

# It animates. For a new desktop picture the saver leaves the screen for up to 3 s to capture it:
# only a longer absence counts as gone.
moved=0 absent=0
for _ in $(seq 1 100); do
  sleep 0.2
  if "$probe" windows | grep -q .; then absent=0; else absent=$((absent + 1)); fi
  [ "$absent" -lt 25 ] || fail "the saver window went away"
  if [ "$("$probe" checksum)" != "$first" ]; then moved=1; break; fi
done
[ "$moved" = 1 ] || fail "the frame never changed"

# Escape ends it. A step of the slowest tools takes seconds in a sanitizer build: the key is handled
# after it. A key that arrives while the saver is away capturing the desktop goes to the desktop,
# so a user who sees the saver still running presses it again, and so does this test.
sent=0
for i in $(seq 1 300); do
  kill -0 "$pid" 2>/dev/null || break
  if [ $((i % 40)) = 1 ] && "$probe" key-escape; then sent=$((sent + 1)); fi
  sleep 0.2
done
[ "$sent" -gt 0 ] || fail "no full-screen window to send Escape to"
if kill -0 "$pid" 2>/dev/null; then fail "Escape did not close the saver"; fi
wait "$pid"
rc=$?
[ "$rc" = 0 ] || fail "the saver ended with exit code $rc"

# Without the machine-wide configuration (the program alone, no data beside it) a first run says
# so in a box before anything is drawn; a saver daemon's SIGTERM while the box is open ends the
# saver at once, without showing it.
boxed=$home/boxed
mkdir -p "$boxed/bin"
cp "$quoril" "$boxed/bin/quoril"
HOME=$boxed XDG_CONFIG_HOME=$boxed/.config XDG_DATA_HOME=$boxed/.local/share XDG_CACHE_HOME=$boxed/.cache \
  XDG_DATA_DIRS=/nonexistent "$boxed/bin/quoril" /s > "$home/boxed.log" 2>&1 &
pid=$!
box=0
for _ in $(seq 1 150); do
  sleep 0.2
  windows=$("$probe" windows)
  [ -z "$windows" ] && continue
  # The box is smaller than the screen the saver covered above.
  if ! grep -q " $screen\$" <<< "$windows"; then box=1; break; fi
  cat "$home/boxed.log"; fail "the saver showed itself instead of the box: $windows"
done
[ "$box" = 1 ] || { cat "$home/boxed.log"; fail "no box for the missing configuration"; }
sleep 0.5
kill -TERM "$pid"
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then "$probe" windows; fail "SIGTERM with the box open did not end the saver"; fi
wait "$pid"
rc=$?
[ "$rc" = 0 ] || fail "the saver ended with exit code $rc after SIGTERM with the box open"
echo "first run: desktop shown full screen, animated, closed by Escape; SIGTERM ends it with a box open"
