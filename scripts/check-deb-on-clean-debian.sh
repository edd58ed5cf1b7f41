#!/usr/bin/env bash
# Installs the Debian package on a minimal Debian 12 that has nothing else on it, and
# checks that it runs there: only the package's declared dependencies come along, an
# ordinary user starts `shopwarden` on a virtual X display, its tables appear in the
# user's ~/.local/share/shopwarden/data/, a picture of the screen is kept, and after the
# program ended `dbrepair --yes` finds the folder sound (exit 0).
#
#   sudo bash scripts/check-deb-on-clean-debian.sh BUILD_DIR
#
# A manual check (root, network to a Debian mirror), not part of `make test`. Builds the
# package in BUILD_DIR when it holds none. The minimal system is made once with
# debootstrap and kept, with the downloaded packages, in SW_CLEAN_DEBIAN_CACHE (default
# BUILD_DIR/clean-debian); each run installs into a fresh copy of it. The picture and
# the program's output are left in BUILD_DIR/clean-debian-run/.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "$0: debootstrap and chroot need root" >&2; exit 2; }
build=$(realpath "$1")
source_dir=$(realpath "$(dirname "$0")/..")
cache=${SW_CLEAN_DEBIAN_CACHE:-$build/clean-debian}
out=$build/clean-debian-run
started=$(date +%s)
say() { printf '[%4ds] %s\n' "$(($(date +%s) - started))" "$*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

# ---- the package ----
deb=$(ls -t "$build"/shopwarden_*.deb 2>/dev/null | head -1 || true)
if [ -z "$deb" ]; then
    say "building the package in $build"
    [ -f "$build/CMakeCache.txt" ] || cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$build" -j 4
    (cd "$build" && cpack -G DEB >/dev/null)
    deb=$(ls -t "$build"/shopwarden_*.deb | head -1)
fi
say "package: $deb"

# ---- the minimal system, made once ----
# The Debian mirror this machine's apt uses for bookworm itself (not its security suite).
mirror() {
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk 'BEGIN { RS = ""; FS = "\n" }
             { uri = ""; suites = ""
               for (i = 1; i <= NF; i++) {
                   if ($i ~ /^URIs:/) { uri = $i; sub(/^URIs:[ \t]*/, "", uri); sub(/[ \t].*/, "", uri) }
                   if ($i ~ /^Suites:/) suites = " " $i " "
               }
               if (uri != "" && suites ~ / bookworm /) { print uri; exit } }' "$file"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        awk '$1 == "deb" && $0 ~ / bookworm / { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' "$file"
    done
}
base=$cache/base
archives=$cache/archives
mkdir -p "$cache" "$archives/partial"
if [ ! -f "$base/.complete" ]; then
    command -v debootstrap >/dev/null || { say "installing debootstrap"; apt-get install -y debootstrap >/dev/null; }
    url=$(mirror | head -1)
    [ -n "$url" ] || url=http://deb.debian.org/debian
    say "making a minimal bookworm from $url (once; kept in $base)"
    rm -rf "$base"
    debootstrap --variant=minbase --cache-dir="$archives" bookworm "$base" "$url" >"$cache/debootstrap.log" 2>&1 \
        || { tail -20 "$cache/debootstrap.log" >&2; fail "debootstrap"; }
    touch "$base/.complete"
fi

# ---- a fresh copy for this run ----
root=$(mktemp -d "$cache/run.XXXXXX")
xvfb=
cleanup() {
    local status=$?
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    for m in tmp/.X11-unix var/cache/apt/archives dev/pts dev proc ""; do
        mountpoint -q "$root/$m" && umount -l "$root/$m"
    done
    rm -rf --one-file-system "$root"
    exit "$status"
}
trap cleanup EXIT
say "copying the minimal system"
cp -a "$base/." "$root/"
# On an installed system / is a mount point; so it is here, so that what asks the file
# system about the folder it is in (free space for the repair's backup) sees a disk.
mount --bind "$root" "$root"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount --bind "$archives" "$root/var/cache/apt/archives"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"; }

# ---- the package with what it declares, nothing more ----
cp "$deb" "$root/tmp/"
say "apt-get install --no-install-recommends ./$(basename "$deb")"
in_root apt-get update >"$root/tmp/apt.log" 2>&1 || { tail -20 "$root/tmp/apt.log" >&2; fail "apt-get update"; }
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "/tmp/$(basename "$deb")" \
    >>"$root/tmp/apt.log" 2>&1 || { tail -30 "$root/tmp/apt.log" >&2; fail "the package does not install"; }
say "$(grep -c '^Setting up' "$root/tmp/apt.log") packages set up"
for program in shopwarden shopwarden-session dbrepair swtable; do
    [ -x "$root/usr/bin/$program" ] || fail "$program is not installed"
done
missing=$(in_root sh -c 'for f in /usr/bin/shopwarden /usr/bin/shopwarden-session /usr/bin/dbrepair /usr/bin/swtable \
                              /usr/lib/*/qt6/plugins/platforms/*.so; do ldd "$f" | grep "not found" | sed "s|^|$f: |"; done')
[ -z "$missing" ] || fail "libraries the package does not bring: $missing"

# ---- an ordinary user starts the program on a virtual display ----
in_root useradd --create-home --shell /bin/sh merchant
uid=$(in_root id -u merchant)
# The X server runs outside the minimal system; the program reaches it through the socket
# folder, so only the package's own libraries are used inside.
mkdir -p "$out"
rm -f "$out"/*
exec 3>"$out/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -fbdir "$out" >"$out/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 1 50); do [ -s "$out/display" ] && break; sleep 0.1; done
display=:$(head -1 "$out/display")
[ "$display" != ":" ] || fail "the virtual display did not start"
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
# Runs in place of the calling (sub)shell, so a program started with `&` has the pid in $!.
as_merchant() {
    exec chroot --userspec=merchant:merchant "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/home/merchant USER=merchant \
        DISPLAY="$display" XDG_RUNTIME_DIR="/tmp/runtime-$uid" LANG=C.UTF-8 TZ=UTC "$@"
}
in_root install -d -m 700 -o merchant -g merchant "/tmp/runtime-$uid"

say "starting shopwarden as merchant on $display"
(as_merchant /usr/bin/shopwarden) >"$out/shopwarden.out" 2>&1 &
program=$!
data=$root/home/merchant/.local/share/shopwarden/data
tables() { find "$data" -maxdepth 1 -iname '*.db' 2>/dev/null | wc -l; }
for _ in $(seq 1 240); do
    [ "$(tables)" -ge 18 ] && break
    kill -0 "$program" 2>/dev/null || { cat "$out/shopwarden.out" >&2; fail "the program ended at its first start"; }
    sleep 0.5
    # The first start asks to confirm that the tables will be created: answer the box.
    window=$(DISPLAY=$display xdotool search --onlyvisible --name . 2>/dev/null | tail -1 || true)
    [ -n "$window" ] && DISPLAY=$display xdotool windowfocus "$window" 2>/dev/null || true
    DISPLAY=$display xdotool key Return 2>/dev/null || true
done
[ "$(tables)" -ge 18 ] || { cat "$out/shopwarden.out" >&2; fail "not all tables in ~/.local/share/shopwarden/data"; }
say "tables: $(tables) in ~merchant/.local/share/shopwarden/data"
[ "$(stat -c %u "$data")" = "$uid" ] || fail "the data folder does not belong to the user"
sleep 3  # the main window paints
kill -0 "$program" 2>/dev/null || { cat "$out/shopwarden.out" >&2; fail "the program ended"; }

# The display's frame buffer (an XWD image) as a PNG.
python3 - "$out/Xvfb_screen0" "$out/clean-debian.png" <<'EOF'
import struct, sys, zlib
raw = open(sys.argv[1], "rb").read()
header = struct.unpack(">25I", raw[:100])
size, width, height = header[0], header[4], header[5]
bpp, line = header[11], header[12]
colours = header[19]
start = size + colours * 12
rows = []
for y in range(height):
    row = raw[start + y * line: start + y * line + width * bpp // 8]
    pixels = bytearray()
    for x in range(0, len(row), 4):
        b, g, r = row[x], row[x + 1], row[x + 2]  # little-endian 32-bit TrueColor
        pixels += bytes((r, g, b))
    rows.append(b"\0" + bytes(pixels))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b"")
open(sys.argv[2], "wb").write(png)
EOF
say "picture: $out/clean-debian.png"

say "ending shopwarden"
kill "$program"
for _ in $(seq 1 40); do kill -0 "$program" 2>/dev/null || break; sleep 0.25; done
kill -0 "$program" 2>/dev/null && fail "the program does not end when asked to"
wait "$program" 2>/dev/null || true

say "dbrepair --yes as merchant"
set +e
(as_merchant timeout 120 /usr/bin/dbrepair --yes) >"$out/dbrepair.out" 2>&1
repair=$?
set -e
cat "$out/dbrepair.out"
[ "$repair" -eq 0 ] || fail "dbrepair --yes ended with $repair"
say "clean Debian 12: the package installs, runs for an ordinary user, and dbrepair finds the tables sound"
