#!/bin/bash
# Runs the commands README.md shows, headless and with short frame counts, as a
# new user would, and fails when one fails or when the README no longer shows it.
#   scripts/check-readme.sh BUILD_DIR
# Each check is "TEXT THE README SHOWS|WHERE|COMMAND": WHERE is "anywhere" (a fresh
# empty folder), "build" (the build folder) or "project" (this folder); tools are
# found in BUILD_DIR, and "./run.sh ARGS" runs the built game with --headless and
# ARGS (the README's longer runs are shortened with --frames).
set -u
project=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: check-readme.sh BUILD_DIR}" && pwd)
readme="$project/README.md"
export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tool() { local t=$1; shift; if [ -x "$build/$t" ]; then "$build/$t" "$@"; else "$build/tools/$t/$t" "$@"; fi; }
game() { "$build/kestavuvaz2" --headless --data-dir "$work/docs" "$@"; }

checks=(
  "./run.sh --headless --frames 300 --screenshot out.png|anywhere|game --frames 20 --screenshot out.png"
  "./run.sh --data-dir /tmp/kv2|anywhere|game --frames 10 --data-dir $work/kv2"
  "./run.sh --stage 0 --car 1|anywhere|game --frames 10 --stage 0 --car 1"
  "./run.sh --stage 0 --camera trackside|anywhere|game --frames 10 --stage 0 --camera trackside"
  "./run.sh --headless --screenshot menu.png|anywhere|game --frames 20 --screenshot menu.png"
  "./run.sh viewer data/yard/yard.res|anywhere|game --frames 5 viewer data/yard/yard.res"
  "./run.sh viewer data/entities/entities.res|anywhere|game --frames 5 viewer data/entities/entities.res"
  "\`noaa\` turns anti-aliasing off|anywhere|game --frames 5 noaa"
  "kepack hash NAME|anywhere|tool kepack hash car"
  "kepack dump PACK.cpu|anywhere|tool kepack dump $build/data/yard/yard.cpu"
  "trackgen tools/trackgen/stages/loop2k.json --obj stage.obj --png top.png --debug-png debug.png|project|tool trackgen tools/trackgen/stages/loop2k.json --obj $work/stage.obj --png $work/top.png --debug-png $work/debug.png"
  "kescene fxaa out.png [noaa]|anywhere|tool kescene fxaa out.png"
  "kescene lights out.png|anywhere|tool kescene lights out.png"
  "kescene cubemap out.png|anywhere|tool kescene cubemap out.png"
  "kescene --scene entities --frames 30 --screenshot out.png|build|tool kescene --scene entities --frames 3 --screenshot $work/entities.png"
  "ke-render-smoke [OUT.png] [W H]|anywhere|tool ke-render-smoke out.png 64 48"
  "kesim help|anywhere|tool kesim help"
  "kesave --data-dir DIR new [--sample]|anywhere|tool kesave --data-dir $work/saves new --sample"
  "kesave dump [FILE]|anywhere|tool kesave --data-dir $work/saves dump"
  "kesave roundtrip FILE|anywhere|tool kesave roundtrip $work/saves/savedata.kr"
  "keui draw --layout uidemo.layout.demo --out demo.png|build|tool keui draw --layout uidemo.layout.demo --out $work/demo.png"
  "ketrack db [--lang fr]|anywhere|tool ketrack db --lang fr --data $build"
  "ketrack load pinewood 1|anywhere|tool ketrack load pinewood 1 --data $build --preview $work/p.png --minimap $work/m.png"
  "ketrack stagefiles save /tmp/st|anywhere|tool ketrack stagefiles save $work/st --data $build"
  "ketrack stagefiles load /tmp/st --save-to /tmp/st2|anywhere|tool ketrack stagefiles load $work/st --save-to $work/st2 --data $build"
  "ketrack editor pinewood 1|anywhere|tool ketrack editor pinewood 1 --step Seed=+1 --card-before $work/a.png --card $work/b.png --save $work/ed --data $build"
)

# scripts/online-demo.sh races two whole stages: ./test.sh runs it after its
# every-stage check, with the races in the optimised build.
failed=0
for check in "${checks[@]}"; do
  text=${check%%|*}; rest=${check#*|}; where=${rest%%|*}; command=${rest#*|}
  if ! grep -qF -- "$text" "$readme"; then
    echo "README no longer shows: $text"; failed=1; continue
  fi
  case "$where" in
    anywhere) dir="$work/anywhere" ;;
    build) dir="$build" ;;
    project) dir="$project" ;;
  esac
  mkdir -p "$dir"
  if ! (cd "$dir" && eval "$command") >"$work/out.txt" 2>&1; then
    echo "FAILED: $text"; echo "  ran: $command (in $where)"; tail -20 "$work/out.txt" | sed 's/^/  /'
    failed=1
  else
    echo "ok: $text"
  fi
done
exit $failed
