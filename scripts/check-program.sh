#!/bin/sh
# Runs the game program headless as a user would and checks one behaviour.
#   scripts/check-program.sh CASE PROGRAM [LSAN_SUPPRESSIONS]
# CASE:
#   viewer       the viewer draws its frames of the yard pack and exits 0
#   viewer-bad   a pack that does not load is exit status 1
#   noaa         the frame with anti-aliasing differs from the frame without
#   leaks        leak checking on (the driver's and SDL's own leaks suppressed): exit 0
set -u
case_name=$1
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null

run() {
  "$program" --headless --data-dir "$work/docs" "$@" >"$work/out.txt" 2>"$work/err.txt"
  status=$?
}

case "$case_name" in
  viewer)
    run --frames 5 viewer data/yard/yard.res
    [ $status -eq 0 ] || { echo "viewer of the yard pack exited $status"; cat "$work/err.txt"; exit 1; }
    # Without --frames it must end by itself.
    timeout 600 "$program" --headless --data-dir "$work/docs" viewer data/yard/yard.res >/dev/null 2>&1
    status=$?
    [ $status -eq 0 ] || { echo "headless viewer without --frames exited $status"; exit 1; } ;;
  viewer-bad)
    run --frames 5 viewer data/nosuchpack/nosuchpack.res
    [ $status -eq 1 ] || { echo "viewer of a missing pack exited $status, not 1"; exit 1; }
    grep -q "could not load" "$work/err.txt" || { echo "no message naming the pack"; cat "$work/err.txt"; exit 1; } ;;
  noaa)
    # A race names its stage; without one the menus open.
    run --frames 30 --stage 0 --screenshot "$work/aa.png"
    [ $status -eq 0 ] || { echo "the program exited $status"; cat "$work/err.txt"; exit 1; }
    run --frames 30 --stage 0 --screenshot "$work/noaa.png" noaa
    [ $status -eq 0 ] || { echo "the program with noaa exited $status"; cat "$work/err.txt"; exit 1; }
    if cmp -s "$work/aa.png" "$work/noaa.png"; then
      echo "the frames with and without anti-aliasing are identical"; exit 1
    fi ;;
  leaks)
    export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=1"
    export LSAN_OPTIONS="suppressions=$3"
    run --frames 10
    [ $status -eq 0 ] || { echo "the program exited $status under leak checking"; grep -A6 "leak of" "$work/err.txt" | head -40; exit 1; } ;;
  *)
    echo "unknown case $case_name"; exit 2 ;;
esac
exit 0
