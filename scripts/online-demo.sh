#!/usr/bin/env bash
# Two installations on one leaderboard server, headless:
#   scripts/online-demo.sh BUILD_DIR [RACE_BUILD_DIR]
# starts the hosted table server (scripts/online-server.sh), gives data folder
# A Aino's profile (data/online/profile-a.txt) and data folder B Boris's
# (profile-b.txt; they are each other's friends), then
#   A: kestavuvaz2 races Glacier's time trial   posts A's time and ghost
#   B: kestavuvaz2 races it in another car       posts B's time and ghost
#   B: keonline sync                             A's row lands in B's friends' table
#   B: keonline rankings glacier 1               stores the world table of that stage
#   B: keonline ghost glacier 1 --from 1001      downloads A's ghost, checked against A's time
#   B: keonline table dump                       both rows as the server holds them
#   B: kestavuvaz2 races the stage again         A's car is the ghost, named in the report
#   A: kestavuvaz2 races Pinewood's first stage  the stage a new player's menus open on,
#                                                in the coupe, faster there than the hatch
#   F: the menus, with B's profile in a new      the stage table's ghost button on A's row
#      data folder                               downloads A's ghost, and Race races it in
#                                                the hatch: the picture shows A's coupe ahead
# and stops the server. Exits non-zero when a step fails or B does not see A.
# The races use RACE_BUILD_DIR's kestavuvaz2 (default: BUILD_DIR's), so a
# sanitizer build can run the tools while an optimised one races.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: online-demo.sh BUILD_DIR [RACE_BUILD_DIR]}" && pwd)
races=$(cd "${2:-$build}" && pwd)
tool() { local t=$1; shift; if [ -x "$build/$t" ]; then "$build/$t" "$@"; else "$build/tools/$t/$t" "$@"; fi; }
export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null

# Glacier's first stage: a time trial whose ghost is raced and posted, and whose
# hardest goal admits the AI driver's time as a possible one (faster stages'
# AI times fall under their goals' plausibility bound and friends drop them).
rally=3 stage=0 short=glacier number=1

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

# One headless race by the AI; the race's own lines and the online log's.
race() {
  local dir=$1 out=$2; shift 2
  (cd "$races" && ./kestavuvaz2 --headless --data-dir "$dir" --leaderboard-server "$KV2_LEADERBOARD_SERVER" \
    --rally $rally --stage $stage "$@") >"$out" 2>&1 || { cat "$out"; exit 1; }
  grep -E "^online: |: finish |results: time|ghost (to race|recorded)" "$out" || true
}

echo "== A: kestavuvaz2 --data-dir A --leaderboard-server URL --rally $rally --stage $stage --car 0"
race "$A" "$work/a-race.txt" --car 0 --no-draw --frames 20000
a_posted=$(date +%s)
grep -q "score save success: 1001" "$work/a-race.txt" || { echo "A posted nothing"; exit 1; }
echo "== B: kestavuvaz2 --data-dir B --leaderboard-server URL --rally $rally --stage $stage --car 1"
race "$B" "$work/b-race.txt" --car 1 --no-draw --frames 20000
grep -q "score save success: 1002" "$work/b-race.txt" || { echo "B posted nothing"; exit 1; }

cd "$build"
echo "== B: keonline sync"
tool keonline --data-dir "$B" sync >"$work/b-sync.txt" 2>&1 || { cat "$work/b-sync.txt"; exit 1; }
grep -A3 "^friends of $short$number " "$work/b-sync.txt" || true
grep -E "^message: " "$work/b-sync.txt" || true
grep -q "Aino Kesta" "$work/b-sync.txt" || { cat "$work/b-sync.txt"; echo "B does not see A's time"; exit 1; }
echo "== B: keonline rankings $short $number"
tool keonline --data-dir "$B" rankings $short $number
echo "== B: keonline ghost $short $number --from 1001"
tool keonline --data-dir "$B" ghost $short $number --from 1001 | grep -v "^online: "
echo "== B: keonline table dump"
tool keonline --data-dir "$B" table dump | tee "$work/dump.txt"
grep -q "\"${short}${number}_a\" = file of [1-9]" "$work/dump.txt" || { echo "no ghost on the server"; exit 1; }

echo "== B: kestavuvaz2 --data-dir B --leaderboard-server URL --rally $rally --stage $stage --car 1 --frames 900"
# A picture nobody keeps (no DEMO_SCREENSHOT) is drawn at a quarter of the
# window's width and height: every pass still draws, on a sixteenth of the
# pixels, and the software rasteriser's fill was half of this step's processor
# time. The same holds for the menus' race below (DEMO_MENU_SCREENSHOT).
shot="${DEMO_SCREENSHOT:-}"
scale=()
[ -n "$shot" ] || { shot="$work/ghost.png"; scale=(--resolution-scale 0.25); }
race "$B" "$work/b-ghost.txt" --car 1 --frames 900 --screenshot "$shot" ${scale[@]+"${scale[@]}"}
grep -q 'ghost to race: .*owner Facebook 1001 "Aino Kesta"' "$work/b-ghost.txt" ||
  { echo "B's race does not race A's ghost"; exit 1; }
echo "screenshot: $shot"

# The same download from the menus: a new data folder with B's profile opens on
# Pinewood's first stage, whose friends' table lists A's time with its ghost button.
# A data folder uploads its times at most once a minute: A races it at least 62 s
# after its Glacier race ended, or its time would wait on the device for the next
# chance to upload.
wait=$(( a_posted + 62 - $(date +%s) ))
if [ $wait -gt 0 ]; then echo "(waiting $wait s for A's next upload)"; sleep $wait; fi
echo "== A: kestavuvaz2 --data-dir A --leaderboard-server URL --rally 1 --stage 0 --car 1"
(cd "$races" && ./kestavuvaz2 --headless --data-dir "$A" --leaderboard-server "$KV2_LEADERBOARD_SERVER" \
  --rally 1 --stage 0 --car 1 --no-draw --frames 20000) >"$work/a-pinewood.txt" 2>&1 || { cat "$work/a-pinewood.txt"; exit 1; }
grep -E ": finish " "$work/a-pinewood.txt" || true
grep -q "score save success: 1001" "$work/a-pinewood.txt" || { echo "A posted nothing from Pinewood"; exit 1; }
F="$work/F"
mkdir -p "$F"
cp "$root/data/online/profile-b.txt" "$F/online-profile.txt"
# Stage rallies, close their introduction, stages, close it again, A's ghost
# button, race; 13 s after the go the ghost, invisible within 6 m of the car,
# is far enough ahead to be seen.
menushot="${DEMO_MENU_SCREENSHOT:-}"
scale=()
[ -n "$menushot" ] || { menushot="$work/menu-ghost.png"; scale=(--resolution-scale 0.25); }
keys=200:tap=308/170,330:tap=638/514,380:tap=1138/674,480:tap=638/514,600:tap=572/397,760:tap=1138/674
echo "== F: kestavuvaz2 --data-dir F --leaderboard-server URL --keys $keys"
(cd "$races" && ./kestavuvaz2 --headless --data-dir "$F" --leaderboard-server "$KV2_LEADERBOARD_SERVER" \
  --frames 1790 --keys "$keys" --screenshot-at 1780:"$menushot" ${scale[@]+"${scale[@]}"}) >"$work/f-menus.txt" 2>&1 || { cat "$work/f-menus.txt"; exit 1; }
grep -E "ghost to race" "$work/f-menus.txt" || true
grep -q 'ghost to race: .*owner Facebook 1001 "Aino Kesta"' "$work/f-menus.txt" ||
  { cat "$work/f-menus.txt"; echo "the stage table's ghost button does not race A's ghost"; exit 1; }
echo "screenshot: $menushot"
