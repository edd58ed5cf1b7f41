#!/usr/bin/env bash
# Retakes the pictures of the merchant's guide (docs/guide.md) from the real program: builds
# the end-to-end test, runs it on a virtual X display against the reference cart server
# and saves a picture of each step into docs/images/. Run after changing a window.
#
#   bash scripts/guide-shots.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target tst_merchantday
mkdir -p "$build/test-runtime" && chmod 700 "$build/test-runtime"
rm -f docs/images/*.png
SW_GUIDE_SHOTS="$PWD/docs/images" SW_TEST_SOURCE_DIR="$PWD" XDG_RUNTIME_DIR="$PWD/$build/test-runtime" \
    LC_ALL=C.UTF-8 TZ=UTC QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/e2e/tst_merchantday"
ls docs/images
