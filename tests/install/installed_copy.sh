#!/usr/bin/env bash
# An installed copy (laid out by `cmake --install` under a temporary root, as the package
# installs it under /usr) starts, creates its tables in the user's data folder, writes
# nothing beside its programs, and refuses a second instance of itself and of dbrepair.
# The first start asks the merchant to confirm that the tables will be created, so the
# program runs on a virtual X display where the boxes are answered with Return.
set -euo pipefail
build=$1

if [ -z "${SW_INSTALLED_COPY_DISPLAY:-}" ]; then
    export SW_INSTALLED_COPY_DISPLAY=1
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

root=$(mktemp -d)
pid=
cleanup() {
    local status=$?
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$root"
    exit "$status"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$root/usr" >/dev/null

export HOME=$root/home
export XDG_DATA_HOME=$HOME/.local/share
export XDG_RUNTIME_DIR=$root/run
unset QT_QPA_PLATFORM
export LC_ALL=C.UTF-8 TZ=UTC
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

for program in shopwarden shopwarden-session dbrepair swtable; do
    [ -x "$root/usr/bin/$program" ] || fail "$program is not installed"
done
[ -f "$root/usr/share/applications/shopwarden.desktop" ] || fail "no desktop entry"
[ -f "$root/usr/share/icons/hicolor/scalable/apps/shopwarden.svg" ] || fail "no icon"
ls "$root"/usr/share/doc/shopwarden/help/topic*.html >/dev/null || fail "no help pages"
before=$(find "$root/usr" | sort)

"$root/usr/bin/shopwarden" >"$root/first.out" 2>&1 &
pid=$!
user=$XDG_DATA_HOME/shopwarden
for _ in $(seq 1 240); do
    [ -f "$user/data/orders.DB" ] && break
    kill -0 "$pid" 2>/dev/null || { cat "$root/first.out" >&2; fail "the program ended at its first start"; }
    sleep 0.5
    # Answer whichever box is showing.
    window=$(xdotool search --onlyvisible --name . 2>/dev/null | tail -1 || true)
    [ -n "$window" ] && xdotool windowfocus "$window" 2>/dev/null || true
    xdotool key Return 2>/dev/null || true
done
[ -f "$user/data/orders.DB" ] || fail "no tables in $user/data"
[ "$(stat -c %a "$user")" = 700 ] || fail "the user's folder is not owner-only"
[ "$(stat -c %a "$user/data")" = 700 ] || fail "the data folder is not owner-only"
[ -f "$user/null.html" ] || fail "the empty invoice page was not seeded"

# A refused copy prints its refusal and then shows it in a box, which nobody answers here.
"$root/usr/bin/shopwarden" >"$root/second.out" 2>&1 &
second=$!
for _ in $(seq 1 120); do
    grep -qi "already running" "$root/second.out" && break
    sleep 0.5
done
kill "$second" 2>/dev/null || true
grep -qi "already running" "$root/second.out" || { cat "$root/second.out" >&2; fail "no refusal from a second copy"; }

set +e
timeout 60 "$root/usr/bin/dbrepair" --yes >"$root/repair.out" 2>&1
repair=$?
set -e
[ "$repair" -eq 3 ] || { cat "$root/repair.out" >&2; fail "dbrepair ran beside the program (exit $repair)"; }

kill -0 "$pid" 2>/dev/null || fail "the first copy ended"
[ "$(find "$root/usr" | sort)" = "$before" ] || fail "the program wrote into its installation"
echo "installed copy: tables in $user/data, second copy refused"
