#!/usr/bin/env bash
# Two installations on one leaderboard server, headless:
#   scripts/online-demo.sh BUILD_DIR
# starts the hosted table server (scripts/online-server.sh), gives data folder
# A the sample save and Aino's profile (data/online/profile-a.txt) and data
# folder B Boris's (profile-b.txt; they are each other's friends), then
#   A: keonline sync          posts A's stage and championship times
#   B: keonline sync          fetches B's friends' rows: A's times land in B's tables
#   B: keonline rankings R N  stores the world table of that stage
#   B: keonline table dump    shows A's row as the server holds it
# and stops the server. Exits non-zero when a step fails or B does not see A.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: online-demo.sh BUILD_DIR}" && pwd)
tool() { local t=$1; shift; if [ -x "$build/$t" ]; then "$build/$t" "$@"; else "$build/tools/$t/$t" "$@"; fi; }
export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null

work=$(mktemp -d)
server=""
cleanup() {
  [ -z "$server" ] || "$root/scripts/online-server.sh" stop --dir "$server"
  rm -rf "$work"
}
trap cleanup EXIT
# start prints the folder, then the addresses: read them all, for a reader
# that leaves after the first line breaks start's pipe with the server running.
started=$("$root/scripts/online-server.sh" start)
server=${started%%$'\n'*}
# The game's settings for this server: its address, application id and client
# key (never the master key).
set -a; . "$server/client.env"; set +a
echo "server: $KV2_LEADERBOARD_SERVER"

A="$work/A"; B="$work/B"
mkdir -p "$A" "$B"
cp "$root/data/online/profile-a.txt" "$A/online-profile.txt"
cp "$root/data/online/profile-b.txt" "$B/online-profile.txt"
tool kesave --data-dir "$A" --game-tables "$build" new --sample >/dev/null

cd "$build"
echo "== A: keonline sync"
tool keonline --data-dir "$A" sync >"$work/a-sync.txt" 2>&1 || { cat "$work/a-sync.txt"; exit 1; }
grep -E "save success|save failure" "$work/a-sync.txt" || true
echo "== B: keonline sync"
tool keonline --data-dir "$B" sync >"$work/b-sync.txt" 2>&1 || { cat "$work/b-sync.txt"; exit 1; }
grep -A3 "^friends of pinewood1 " "$work/b-sync.txt"
grep -q "Aino Kesta" "$work/b-sync.txt" || { echo "B does not see A's times"; exit 1; }
echo "== B: keonline rankings pinewood 1"
tool keonline --data-dir "$B" rankings pinewood 1
echo "== B: keonline table dump"
tool keonline --data-dir "$B" table dump
