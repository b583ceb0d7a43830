#!/bin/sh
# Runs the game program headless as a user would and checks one behaviour.
#   scripts/check-program.sh CASE PROGRAM [LSAN_SUPPRESSIONS]
# CASE:
#   viewer       the viewer draws its frames of the yard pack and exits 0
#   viewer-bad   a pack that does not load is exit status 1
#   viewer-empty a scene with nothing to draw says so (a yard scene does not)
#   noaa         the frame with anti-aliasing differs from the frame without, and
#                two runs with it draw the same frame
#   leaks        leak checking on (the driver's and SDL's own leaks suppressed): exit 0
#   damaged-packs  a copy of the program whose co-driver pack is cut short races on
#                naming the pack; with its car's pack cut short too the race is left, exit 1
#   walks        the README's menu walk by keyboard, by pad and by finger each reach
#                the first rally's first stage; keyboard and pad print the same flow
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
  viewer-empty)
    run --frames 5 viewer data/bare/bare.res
    [ $status -eq 0 ] || { echo "viewer of the bare pack exited $status"; cat "$work/err.txt"; exit 1; }
    grep -q "has nothing to draw" "$work/err.txt" || { echo "an empty scene drew without a word"; cat "$work/err.txt"; exit 1; }
    run --frames 5 viewer data/yard/yard.res
    [ $status -eq 0 ] || { echo "viewer of the yard pack exited $status"; cat "$work/err.txt"; exit 1; }
    if grep -q "nothing to draw" "$work/err.txt"; then echo "the yard was called empty"; exit 1; fi ;;
  noaa)
    # A race names its stage; without one the menus open. The first rally's
    # first stage shows the car's exhaust smoke, which a run seeded from the
    # clock would draw differently each time.
    run --frames 30 --rally 1 --stage 0 --screenshot "$work/aa.png"
    [ $status -eq 0 ] || { echo "the program exited $status"; cat "$work/err.txt"; exit 1; }
    run --frames 30 --rally 1 --stage 0 --screenshot "$work/noaa.png" noaa
    [ $status -eq 0 ] || { echo "the program with noaa exited $status"; cat "$work/err.txt"; exit 1; }
    # A second frame with anti-aliasing must match the first: only then is a
    # difference from the noaa frame the switch's doing and not the run's.
    rm -rf "$work/docs"
    run --frames 30 --rally 1 --stage 0 --screenshot "$work/aa2.png"
    [ $status -eq 0 ] || { echo "the program's second run exited $status"; cat "$work/err.txt"; exit 1; }
    cmp -s "$work/aa.png" "$work/aa2.png" || { echo "two runs with anti-aliasing drew different frames"; exit 1; }
    if cmp -s "$work/aa.png" "$work/noaa.png"; then
      echo "the frames with and without anti-aliasing are identical"; exit 1
    fi ;;
  leaks)
    export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=1"
    export LSAN_OPTIONS="suppressions=$3"
    run --frames 10
    [ $status -eq 0 ] || { echo "the program exited $status under leak checking"; grep -A6 "leak of" "$work/err.txt" | head -40; exit 1; } ;;
  damaged-packs)
    # The bundle is the data folder beside the executable: a copy of both, made
    # of hard links beside the build so nothing is copied, with a damaged pack
    # written over its link (the build's own files stay as they are).
    copy=$(mktemp -d -p "$(dirname "$program")" damaged.XXXXXX)
    trap 'rm -rf "$work" "$copy"' EXIT
    ln "$program" "$copy/game" 2>/dev/null || cp "$program" "$copy/game"
    cp -rl "$(dirname "$program")/data" "$copy/data" 2>/dev/null || cp -r "$(dirname "$program")/data" "$copy/data"
    cut_short() { head -c 200 "$copy/$1" >"$copy/cut" && mv "$copy/cut" "$copy/$1"; }
    program=$copy/game
    [ -n "${3:-}" ] && export LSAN_OPTIONS="suppressions=$3"
    cut_short data/audio/codriver.cpu
    run --frames 30 --no-draw --rally 1 --stage 0
    [ $status -eq 0 ] || { echo "without the co-driver's pack the race exited $status"; cat "$work/err.txt"; exit 1; }
    grep -q 'pack "data/audio/codriver.res" could not be loaded: ' "$work/err.txt" ||
      { echo "no message naming the co-driver's pack"; cat "$work/err.txt"; exit 1; }
    grep -q "co-driver lines: 0" "$work/out.txt" || { echo "the race did not go on"; cat "$work/out.txt"; exit 1; }
    cut_short data/kesta_hatch/kesta_hatch.cpu
    run --no-draw --rally 1 --stage 0
    [ $status -eq 1 ] || { echo "without the car's pack the race exited $status, not 1"; cat "$work/err.txt"; exit 1; }
    grep -q 'pack "data/kesta_hatch/kesta_hatch.res" could not be loaded' "$work/err.txt" &&
      grep -q "the player's car could not be loaded; the race is left" "$work/err.txt" ||
      { echo "no message naming the car's pack"; cat "$work/err.txt"; exit 1; } ;;
  walks)
    # The README's walks, cut short once the race is asked for.
    race='front end: rally "Pinewood Rally" stage 0 ("Stage 1") as timetrial'
    [ -n "${3:-}" ] && export LSAN_OPTIONS="suppressions=$3"
    for walk in keyboard:170:Escape,200:Return,210:Return,260:Return,300:Return,400:Return \
                pad:170:pad.b,200:pad.a,210:pad.a,260:pad.a,300:pad.a,400:pad.a \
                finger:170:Escape,200:tap=308/170,240:tap=638/514,270:tap=1138/674,400:tap=1138/674; do
      name=${walk%%:*}
      rm -rf "$work/docs"
      run --frames 420 --no-draw --keys "${walk#*:}"
      [ $status -eq 0 ] || { echo "the $name walk exited $status"; cat "$work/err.txt"; exit 1; }
      grep -q "$race" "$work/out.txt" || { echo "the $name walk did not reach the race"; cat "$work/out.txt"; exit 1; }
      grep '^frame' "$work/out.txt" >"$work/$name.txt"
    done
    cmp -s "$work/keyboard.txt" "$work/pad.txt" ||
      { echo "the pad walk went another way than the keyboard's"; diff "$work/keyboard.txt" "$work/pad.txt"; exit 1; } ;;
  *)
    echo "unknown case $case_name"; exit 2 ;;
esac
exit 0
