#!/usr/bin/env bash
# Starts or stops the X session the integration tests run in: Xvfb with one wide screen split into
# two RandR monitors, and openbox. The display name goes to <dir>/display for the tests to read.
#   x11_session.sh start <dir> | stop <dir>
set -euo pipefail
cmd=$1
dir=$2

stop() {
    for name in openbox xvfb; do
        if [[ -f "$dir/$name.pid" ]]; then
            kill "$(cat "$dir/$name.pid")" 2>/dev/null || true
            rm -f "$dir/$name.pid"
        fi
    done
}

# Polls the server until the condition holds; fails after about ten seconds.
wait_for() {
    for _ in $(seq 200); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.05
    done
    echo "timed out waiting for: $*" >&2
    return 1
}

case $cmd in
start)
    stop
    mkdir -p "$dir"
    rm -f "$dir/display" "$dir/displayfd"
    mkfifo "$dir/displayfd"
    # -noreset: otherwise the monitors vanish whenever the last client leaves.
    setsid Xvfb -displayfd 3 -screen 0 3840x1080x24 -noreset -nolisten tcp +extension RANDR \
        3>"$dir/displayfd" </dev/null >"$dir/xvfb.log" 2>&1 &
    echo $! >"$dir/xvfb.pid"
    read -r -t 20 number <"$dir/displayfd"
    rm -f "$dir/displayfd"
    export DISPLAY=":$number"
    xrandr --setmonitor LEFT 1920/508x1080/286+0+0 screen
    xrandr --setmonitor RIGHT 1920/508x1080/286+1920+0 none
    xrandr --output screen --primary
    setsid openbox --sm-disable </dev/null >"$dir/openbox.log" 2>&1 &
    echo $! >"$dir/openbox.pid"
    wait_for sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"
    echo "$DISPLAY" >"$dir/display"
    ;;
stop)
    stop
    ;;
esac
