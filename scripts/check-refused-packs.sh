#!/bin/sh
# A tool given a damaged pack refuses it with a message and exit status 1 and
# never touches the pack's bytes after it freed them: a refusal can come after
# the pack's first textures were already queued for the render thread, which
# reads them later. Each damaged copy flips a few bits of the pack at places
# drawn from a fixed seed, so a run is the same every time; a sanitizer build
# turns a late read into a failure here.
#   scripts/check-refused-packs.sh BUILD_DIR [COPIES]
# The packs come from BUILD_DIR/data: keui's demo pack and the smoke test's models.
set -u
build=$1
copies=${2:-24}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
failed=0
seed=51

# next: steps the seed (a 31-bit linear congruential sequence).
next() { seed=$(( (seed * 1103515245 + 12345) % 2147483648 )); }

# damage SOURCE DEST: DEST is SOURCE with four bits flipped.
damage() {
  cp "$1" "$2"
  size=$(wc -c <"$1")
  for _ in 1 2 3 4; do
    next; at=$(( seed % size ))
    next; bit=$(( 1 << (seed % 8) ))
    byte=$(od -An -tu1 -j "$at" -N1 "$2" | tr -d ' ')
    printf "\\$(printf %03o $(( byte ^ bit )))" | dd of="$2" bs=1 seek="$at" conv=notrunc status=none
  done
}

# expect NAME COMMAND...: COMMAND must end by itself with 0 (the damage hit
# nothing the tool reads) or 1 with a message, and no sanitizer report.
expect() {
  name=$1
  shift
  timeout 120 "$@" >"$work/out.txt" 2>"$work/err.txt"
  status=$?
  if grep -q "Sanitizer" "$work/err.txt"; then
    echo "FAIL ($name: a sanitizer report): $*"; grep -A12 "ERROR: " "$work/err.txt" | head -30; failed=1
  elif [ $status -ne 0 ] && [ $status -ne 1 ]; then
    echo "FAIL ($name: exit $status): $*"; tail -5 "$work/err.txt"; failed=1
  elif [ $status -eq 1 ] && [ ! -s "$work/err.txt" ]; then
    echo "FAIL ($name: exit 1 without a message): $*"; failed=1
  fi
}

mkdir -p "$work/p" "$work/smoke/shaders" "$work/smoke/models"
cp "$build/data/uidemo/uidemo.gpu" "$work/p/p.gpu"
cp "$build/data/shaders/shaders.cpu" "$build/data/shaders/shaders.gpu" "$work/smoke/shaders/"
cp "$build/data/models/models.gpu" "$work/smoke/models/"
refused=0
i=0
while [ $i -lt "$copies" ]; do
  i=$((i + 1))
  damage "$build/data/uidemo/uidemo.cpu" "$work/p/p.cpu"
  expect "keui copy $i" "$build/keui" draw --pack "$build/data/database/fonts" --pack "$work/p/p" \
    --layout uidemo.layout.demo --out "$work/x.png"
  [ $status -eq 1 ] && refused=$((refused + 1))
  damage "$build/data/models/models.cpu" "$work/smoke/models/models.cpu"
  expect "ke-render-smoke copy $i" "$build/tools/ke-render-smoke/ke-render-smoke" --data "$work/smoke" "$work/x.png"
done
# The damage must reach the refusal path, or this checks nothing.
[ $refused -gt 0 ] || { echo "FAIL: no damaged copy was refused"; failed=1; }
exit $failed
