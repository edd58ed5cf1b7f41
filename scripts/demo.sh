#!/usr/bin/env bash
# Starts the demo shop (tools/cartserver/demo) in the background, then the desk program
# already pointed at it; the shop stops when the program ends.
set -euo pipefail
build=${1:-build}
python=/usr/bin/python3
[ -x "$python" ] || python=python3
log=$(mktemp)
"$python" tools/cartserver/demo "$build" >"$log" 2>&1 &
shop=$!
trap 'kill "$shop" 2>/dev/null || true; wait "$shop" 2>/dev/null || true; rm -f "$log"' EXIT
for _ in $(seq 200); do
  grep -q 'Press Ctrl+C' "$log" && break
  if ! kill -0 "$shop" 2>/dev/null; then cat "$log"; exit 1; fi
  sleep 0.1
done
cat "$log"
"$build/shopwarden"
