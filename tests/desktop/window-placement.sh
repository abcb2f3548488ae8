#!/usr/bin/env bash
# The window's place on a real X server with a real window manager (Xvfb and
# openbox), driven as a user would with xdotool:
#   - moved by its title bar, closed with Ctrl+Q and reopened, three times:
#     the frame comes back where it was left;
#   - a kept size larger than the screen (1200x800 on 1366x768), and scale 2 on
#     1920x1080: the whole frame is on the screen;
#   - first starts while the window manager is still starting (as in a
#     session's autostart): the title bar is on the screen.
# Needs Xvfb, openbox, xdotool and xwininfo (installed with apt-get when
# missing and run as root). Not part of ./test.sh.
# Usage: tests/desktop/window-placement.sh [BIN_DIR]   (build/bin by default)
# Exit status: 0 when every check passed, 1 when one failed.
set -uo pipefail

project=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(cd "${1:-$project/build/bin}" && pwd)/strella
[[ -x $bin ]] || { echo "no strella in ${1:-build/bin}: build first (scripts/build.sh)" >&2; exit 1; }

need=()
command -v Xvfb >/dev/null || need+=(xvfb)
command -v openbox >/dev/null || need+=(openbox)
command -v xdotool >/dev/null || need+=(xdotool)
command -v xwininfo >/dev/null || need+=(x11-utils)
if ((${#need[@]})); then
  [[ $(id -u) == 0 ]] || { echo "missing ${need[*]}: install them or run as root" >&2; exit 1; }
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
display=:93
scratch=$(mktemp -d /tmp/strella-placement.XXXXXX)
xvfb_pid="" wm_pid="" app_pid=""
stop_all() {
  for pid in $app_pid $wm_pid $xvfb_pid; do kill "$pid" 2>/dev/null; done
  sleep 0.5
  app_pid="" wm_pid="" xvfb_pid=""
}
trap 'stop_all; rm -rf "$scratch"' EXIT

# A fresh user: settings, kept list and runtime folder of their own.
fresh_user() {
  rm -rf "$scratch/user"
  mkdir -p "$scratch/user/config" "$scratch/user/state" "$scratch/user/data" "$scratch/user/run"
  chmod 700 "$scratch/user/run"
  export DISPLAY=$display XDG_CONFIG_HOME=$scratch/user/config XDG_STATE_HOME=$scratch/user/state \
    XDG_DATA_HOME=$scratch/user/data XDG_RUNTIME_DIR=$scratch/user/run
}

start_x() {  # screen size, seconds before the window manager is started
  Xvfb "$display" -screen 0 "$1"x24 >/dev/null 2>&1 & xvfb_pid=$!
  sleep 1
  openbox >/dev/null 2>&1 & wm_pid=$!
  sleep "${2:-1}"
}

start_app() {  # sets window to the program's window id
  "$bin" >/dev/null 2>&1 & app_pid=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --name "Strella" | head -1)
  sleep 2
}

# The frame (title bar and borders included): "x y width height".
frame() {
  local parent
  parent=$(xwininfo -id "$window" -children | awk '/Parent window id/{print $4}')
  xwininfo -id "$parent" | awk '/Absolute upper-left X/{x=$4}/Absolute upper-left Y/{y=$4}/Width/{w=$2}/Height/{h=$2}END{print x, y, w, h}'
}

quit_app() {
  xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+q
  for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.2; done
  kill "$app_pid" 2>/dev/null
  app_pid=""
  sleep 0.5
}

echo "== moved, closed and reopened three times (1366x768)"
fresh_user
start_x 1366x768
for round in 1 2 3; do
  start_app
  read -r x y w _ < <(frame)
  xdotool mousemove $((x + w / 2)) $((y + 8)) mousedown 1 sleep 0.3 mousemove_relative --sync -- 5 5 sleep 0.2 \
    mousemove $((x + w / 2 + round * 37)) $((y + 8 + round * 23)) sleep 0.3 mouseup 1
  sleep 1
  left=$(frame)
  quit_app
  start_app
  reopened=$(frame)
  echo "round $round: left at $left, reopened at $reopened"
  [[ $left == "$reopened" ]] || fail "round $round: left at $left, reopened at $reopened"
  quit_app
done
stop_all

fits() {  # label, screen width, screen height
  read -r x y w h < <(frame)
  echo "$1: frame $w x $h at $x,$y"
  ((x >= 0 && y >= 0 && x + w <= $2 && y + h <= $3)) || fail "$1: frame $w x $h at $x,$y is not wholly on the screen"
}

echo "== a kept 1200x800 on 1366x768"
fresh_user
start_x 1366x768
start_app
quit_app
settings="$XDG_CONFIG_HOME/Quorvex/Strella Video Converter.conf"
sed -i -e 's/^FormLeft=.*/FormLeft=100/' -e 's/^FormTop=.*/FormTop=50/' \
  -e 's/^FormWidth=.*/FormWidth=1200/' -e 's/^FormHeight=.*/FormHeight=800/' "$settings"
start_app
fits "1366x768" 1366 768
stop_all

echo "== scale 2 on 1920x1080"
fresh_user
export QT_SCALE_FACTOR=2
start_x 1920x1080
start_app
fits "1920x1080 at scale 2" 1920 1080
unset QT_SCALE_FACTOR
stop_all

echo "== first starts while the window manager starts"
for delay in 0 0.3 0.6 1 1.5 2; do
  fresh_user
  start_x 1366x768 "$delay"
  start_app
  read -r x y w h < <(frame)
  echo "window manager $delay s ahead: frame at $x,$y"
  ((y >= 0)) || fail "window manager $delay s ahead: the title bar starts at $y, above the screen"
  stop_all
done

if ((failures)); then
  echo "== $failures check(s) failed"
  exit 1
fi
echo "== every check passed"
