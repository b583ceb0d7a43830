#!/bin/sh
# Runs one challenge mode headless, without drawing, twice, as a user would:
#   scripts/check-challenge.sh PROGRAM RALLY STAGE TYPE FRAMES PATTERN...
# Both runs must exit 0 and print the same bytes; each PATTERN (a grep
# expression) must match a line of the race report. KEYS, when set, is
# pressed through --keys in both runs; EXTRA, when set, adds its words to
# both command lines; DRAW, when set, draws the races (the race cameras
# exist only with a view).
set -u
program=$1 rally=$2 stage=$3 type=$4 frames=$5
shift 5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
nodraw=--no-draw
[ -n "${DRAW:-}" ] && nodraw=
for run in 1 2; do
  "$program" --headless $nodraw --data-dir "$work/docs$run" --rally "$rally" --stage "$stage" \
    --game-type "$type" --frames "$frames" ${KEYS:+--keys "$KEYS"} ${EXTRA:-} >"$work/out$run.txt" 2>"$work/err$run.txt"
  status=$?
  [ $status -eq 0 ] || { echo "run $run exited $status"; cat "$work/err$run.txt"; exit 1; }
done
cmp -s "$work/out1.txt" "$work/out2.txt" || { echo "two runs differ"; diff "$work/out1.txt" "$work/out2.txt" | head -20; exit 1; }
for pattern in "$@"; do
  grep -q -- "$pattern" "$work/out1.txt" || { echo "no line matches \"$pattern\""; cat "$work/out1.txt"; exit 1; }
done
