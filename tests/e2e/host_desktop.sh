#!/usr/bin/env bash
# The desktop picture of a saver inside a host window, on the X server of $DISPLAY. An X11 saver
# daemon pictures the desktop before it blanks the screen, and names that picture (a pixmap) in the
# window it hands the saver: `quoril -root` with XSCREENSAVER_WINDOW naming a full-screen black window
# that holds one shows the pictured desktop, not the black window it draws into, and `-window-id`
# inside a smaller window shows the part of it that the window covers. `-root` on the bare root
# window reads the screen once, before it first draws: its first picture and each new one (Down) is
# the desktop as it was, never the saver's own frames.
#   host_desktop.sh <quoril> <x11_root_probe> <staged share folder> <quoril-quo>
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
screen=$("$probe" screen-size) || fail "cannot read the screen's size"
screen_w=${screen%x*} screen_h=${screen#*x}

# Every run shows the desktop with nothing but Twist on it, which leaves most of the frame as it was
# for many frames: a check that waits to see the desktop cannot miss it however slowly the saver
# draws, and the black window the saver draws into can never pass for it.
mkdir -p "$XDG_DATA_HOME/QuorilSS" "$XDG_CONFIG_HOME/Brindlex"
"$quo_tool" --base "$share/QuorilSS/Quoril.quo" --only Twist --source D --per-picture 50 --plain --speed 4 \
  --out "$XDG_DATA_HOME/QuorilSS/twist.quo" --settings "$XDG_CONFIG_HOME/Brindlex/Quoril.conf" \
  > "$home/quo.log" 2>&1 || fail "cannot write the configuration of Twist alone"

# Ends the saver `pid` the way the daemon does.
end_saver() {
  kill -TERM "$1"
  wait_end "$1" 30 || fail "$2: SIGTERM did not end the saver"
  [ "$rc" = 0 ] || fail "$2: the saver ended with exit code $rc after SIGTERM"
}

# -root inside the daemon's full-screen window: the screen shows nothing but that black window, the
# desktop only its screenshot.
start_host shot-host 0 0 "$screen_w" "$screen_h"
XSCREENSAVER_WINDOW=$(printf '0x%x' "$host_id") "$quoril" -root > "$home/root.log" 2>&1 &
saver=$!
pids+=("$saver")
"$probe" wait-part "$host_id" 80 20000 > "$home/root.out" ||
  fail "-root: the daemon's window never showed the desktop the daemon pictured: $(tail -1 "$home/root.out")"
end_saver "$saver" -root
stop_host

# -window-id inside a window in the middle of the screen, as a settings tool's preview: the part of
# the screenshot under it, not the whole screen squeezed into it.
start_host shot-host $((screen_w / 3)) $((screen_h / 3)) $((screen_w / 3)) $((screen_h / 3))
"$quoril" -window-id "$host_id" > "$home/preview.log" 2>&1 &
preview=$!
pids+=("$preview")
"$probe" wait-part "$host_id" 80 20000 > "$home/part.out" ||
  fail "-window-id: the window never showed the part of the pictured desktop it covers: $(tail -1 "$home/part.out")"
stop_host
wait_end "$preview" 30 || fail "-window-id: the preview outlived its window"
[ "$rc" = 0 ] || fail "-window-id: the preview ended with exit code $rc once its window went"

# -root on the root window, over the painted desktop: once Twist has pushed the frame away from the
# desktop, Down asks for a new picture and Space holds the frames right after that step. Read from the
# screen, that picture would be the pushed frame; the desktop as it was shows the desktop again.
# The new picture is on the screen only until the first frame of its first action, which the same
# step draws a few milliseconds later, and the watcher (a process of its own, on a machine that may
# be busy) now and then looks too late. So each picture gets a few tries: a saver that pictured its
# own frames never shows the desktop, however often it is asked.
key_down=116 key_space=65  # in the usual evdev keymap of Xvfb
tries=4
run="-root on the root window"
start_wait wait-match above 95 20000
"$quoril" -root > "$home/bare.log" 2>&1 &
saver=$!
pids+=("$saver")
finish_wait 30 || fail "$run: the first picture was not the desktop: $waited"
for n in 1 2; do
  for try in $(seq "$tries"); do
    "$probe" wait-match below 90 30000 > "$home/pushed.out" ||
      fail "$run: Twist never pushed picture $n away from the desktop: $(tail -1 "$home/pushed.out")"
    start_wait wait-match above 95 5000
    "$probe" press-keys "$key_down" 0 "$key_space" > /dev/null || fail "cannot press Down and Space"
    finish_wait 20
    seen=$rc
    "$probe" press-keys "$key_space" > /dev/null || fail "cannot press Space"  # the frames go on
    [ "$seen" = 0 ] && break
    [ "$try" -lt "$tries" ] ||
      fail "$run: none of $tries pictures asked with Down ($n) was the desktop: $waited"
  done
done
end_saver "$saver" "$run"
[ -z "$(ls -A "$TMPDIR")" ] || fail "the savers left files in their temporary folder: $(ls -A "$TMPDIR")"
echo "host desktop: -root shows the desktop its daemon pictured, -window-id the part under its window, -root on the root window the desktop as it was at the start for every picture"
