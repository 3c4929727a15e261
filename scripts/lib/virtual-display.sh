# Sourced by scripts/test and scripts/stress-test: starts the virtual X display and its window manager.
# The interface tests open real windows: a virtual X display with a window manager, both stopped on
# exit. Xvfb picks a free display number itself (-displayfd); GLX stays off, since no test draws with
# OpenGL and a software GLX can hang a loaded machine for minutes while it initialises. A display that
# does not answer a client within its bound is stopped and another is tried; if none does, the run
# stops here with a message, rather than in every interface test.
display_wait_s="${QD_DISPLAY_WAIT_S:-20}"
display_log="$(mktemp)"
xvfb_pid=""
wm_pid=""
stop_display() {
    kill ${wm_pid:+"$wm_pid"} ${xvfb_pid:+"$xvfb_pid"} 2>/dev/null || true
    rm -f "$display_log"
}
trap stop_display EXIT
# Waits until the condition command succeeds, at most display_wait_s seconds.
wait_for() {
    local deadline=$((SECONDS + display_wait_s))
    until "$@" >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}
display_answers() { timeout 10 xdpyinfo -display ":$1"; }
window_manager_runs() { timeout 10 xprop -display ":$1" -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
start_display() {
    local attempt number_file number
    for attempt in 1 2; do
        number_file="$(mktemp)"
        Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -extension GLX 3>"$number_file" >"$display_log" 2>&1 &
        xvfb_pid=$!
        if wait_for test -s "$number_file"; then
            number="$(head -n 1 "$number_file")"
            if wait_for display_answers "$number"; then
                rm -f "$number_file"
                export DISPLAY=":$number"
                return 0
            fi
            echo "scripts/test: the virtual display :$number (Xvfb) did not answer a client within ${display_wait_s} s (attempt $attempt)" >&2
        else
            echo "scripts/test: Xvfb gave no display number within ${display_wait_s} s (attempt $attempt)" >&2
        fi
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=""
        rm -f "$number_file"
    done
    echo "scripts/test: no virtual X display could be started; the interface tests need one. Xvfb said:" >&2
    sed 's/^/    /' "$display_log" >&2
    exit 1
}
start_window_manager() {
    openbox >>"$display_log" 2>&1 &
    wm_pid=$!
    if ! wait_for window_manager_runs "${DISPLAY#:}"; then
        echo "scripts/test: the window manager (openbox) did not start on display $DISPLAY within ${display_wait_s} s" >&2
        sed 's/^/    /' "$display_log" >&2
        exit 1
    fi
}
