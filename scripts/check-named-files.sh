#!/bin/sh
# A tool given a FIFO or a folder where it reads a named file refuses it with a
# message and exit status 1 (2 for kesave), at once: it never waits on the FIFO
# for a writer that never comes, and never aborts.
#   scripts/check-named-files.sh BUILD_DIR
set -u
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
failed=0

# expect STATUS WORDS -- COMMAND...: runs COMMAND for at most 60 s and checks
# its exit status and that its error output names the trouble.
expect() {
  want=$1 words=$2
  shift 3
  timeout 60 "$@" >"$work/out.txt" 2>"$work/err.txt"
  status=$?
  if [ $status -eq 124 ]; then
    echo "FAIL (hangs): $*"; failed=1; return
  fi
  if [ $status -ne "$want" ]; then
    echo "FAIL (exit $status, not $want): $*"; cat "$work/err.txt"; failed=1; return
  fi
  grep -q "$words" "$work/err.txt" || { echo "FAIL (no \"$words\" in the message): $*"; cat "$work/err.txt"; failed=1; }
}

for kind in fifo folder; do
  rm -rf "$work/t"; mkdir -p "$work/t/packs/shaders" "$work/t/packs/models" "$work/t/save/cloud"
  make() { if [ $kind = fifo ]; then mkfifo "$1"; else mkdir -p "$1"; fi; }
  if [ $kind = fifo ]; then reason="not a regular file"; else reason="is a folder"; fi

  make "$work/t/row.json"
  expect 1 "$reason" -- "$build/tools/trackgen/trackgen" "$work/t/row.json"

  make "$work/t/demo.cpu"
  expect 1 "$reason" -- "$build/keui" draw --pack "$work/t/demo" --layout a.b --out "$work/t/x.png"

  make "$work/t/packs/shaders/shaders.cpu"
  : >"$work/t/packs/shaders/shaders.gpu"
  expect 1 "$reason" -- "$build/tools/ke-render-smoke/ke-render-smoke" --data "$work/t/packs" "$work/t/x.png"

  make "$work/t/save/savedata.kr"
  expect 2 "cannot read" -- "$build/kesave" dump "$work/t/save/savedata.kr"
done
exit $failed
