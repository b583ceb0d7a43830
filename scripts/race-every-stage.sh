#!/usr/bin/env bash
# Races every stage of the track tables through the game flow, headless and
# without drawing, the AI driving the player, and prints one line per stage:
#   rally R stage S: TYPE, L laps, TIME s, position P of N, coins C
# A stage that does not reach its results (too short to start, a car stuck or
# respotting for ever, laps never counted, a crash) fails the check. A free
# run has no finish line of its own: it drives for half a minute, then its
# "Force Finish Pass" key (P) ends it through the finish and results. A
# posted time below the stage's bound of possible times fails it too.
#   scripts/race-every-stage.sh PROGRAM [JOBS]
# PROGRAM is a built kestavuvaz2 (an optimised build keeps this quick); JOBS
# stages race at once (default: the number of processors).
set -u
program=$1
jobs=${2:-$(nproc)}
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null

# The rallies in table order (rallys.csv's first column) and each rally's
# stage rows (its track file's lines after the header).
rally=0
: >"$work/stages"
while IFS=, read -r track _; do
  file="data/database/$track.csv"
  [ -f "$file" ] || { echo "rally $rally: no track file $file"; exit 1; }
  count=$(($(grep -c . "$file") - 1))
  for ((stage = 0; stage < count; ++stage)); do
    type=$(sed -n "$((stage + 2))p" "$file" | cut -d, -f3)
    echo "$rally $stage ${type:-timetrial}" >>"$work/stages"
  done
  rally=$((rally + 1))
done < <(tail -n +2 data/database/rallys.csv)

race() {
  local r=$1 s=$2 type=$3 out="$work/r$1s$2"
  local keys=()
  [ "$type" = freerun ] && keys=(--keys 1800:P)
  # 30000 frames is over eight minutes of racing: far more than any stage needs.
  "$program" --headless --no-draw --rally "$r" --stage "$s" --frames 30000 --data-dir "$out.docs" ${keys[@]+"${keys[@]}"} \
    >"$out.txt" 2>"$out.err"
  echo $? >"$out.status"
}
export -f race
export program work
xargs -P "$jobs" -L 1 bash -c 'race "$0" "$1" "$2"' <"$work/stages"

failed=0
while read -r r s _; do
  out="$work/r${r}s${s}"
  status=$(cat "$out.status")
  header=$(grep -m1 -o ' as [a-z]*, [0-9]* laps' "$out.txt")
  type=$(echo "$header" | sed -n 's/ as \([a-z]*\),.*/\1/p')
  laps=$(echo "$header" | sed -n 's/.*, \([0-9]*\) laps/\1/p')
  finish=$(grep -m1 -o 'finish [0-9.]* s, splits.*' "$out.txt")
  results=$(grep -m1 -o 'results: time .*' "$out.txt")
  time=$(echo "$finish" | sed -n 's/finish \([0-9.]*\) s.*/\1/p')
  position=$(echo "$finish" | sed -n 's/.*position \([0-9]* of [0-9]*\).*/\1/p')
  coins=$(echo "$results" | sed -n 's/.*coins \([0-9]*\),.*/\1/p')
  if [ "$status" -ne 0 ] || [ -z "$finish" ] || [ -z "$results" ] ; then
    echo "rally $r stage $s: NOT FINISHED (exit $status; ${finish:-no finish}; ${results:-no results})"
    tail -5 "$out.err" | sed 's/^/    /'
    failed=1
  else
    verdict=""; echo "$finish" | grep -q '(failed)' && verdict=" (goal missed)"
    echo "rally $r stage $s: ${type:-?}, ${laps:-?} laps, $time s, position $position, coins $coins$verdict"
    # An honest drive below the stage's bound would be refused from friends
    # and cleared from the save at the next load: the goal time is wrong.
    bound=$(echo "$results" | sed -n 's/.*times from \([-0-9.]*\) s are possible.*/\1/p')
    posted=$(echo "$results" | sed -n 's/results: time \([0-9.]*\) s posted.*/\1/p')
    if [ -n "$bound" ] && [ -n "$posted" ] && awk -v t="$posted" -v b="$bound" 'BEGIN { exit !(t < b) }'; then
      echo "    the time $posted s is below the stage's bound of possible times, $bound s: its goal time is too fast"
      failed=1
    fi
  fi
done <"$work/stages"
exit $failed
