#!/usr/bin/env bash
# Sets up, builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
#   ./test.sh            build and run the tests
#   ./test.sh --fuzz     also build the libFuzzer targets with clang and run each for 60 s
#   ./test.sh --bench    also build Release benchmarks and run them
#   ./test.sh --tsan     instead: build with ThreadSanitizer in build/tsan and run the tests
#                        of every test program that starts threads
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
# The leaderboard server's packages: the tests start real servers.
./scripts/online-server.sh install

FUZZ=0; BENCH=0; TSAN=0
for a in "$@"; do
  case "$a" in
    --fuzz) FUZZ=1 ;;
    --bench) BENCH=1 ;;
    --tsan) TSAN=1 ;;
    *) echo "unknown argument: $a"; exit 2 ;;
  esac
done

JOBS=$(nproc)

# CPU seconds used so far by this script's finished children (build, ctest and
# everything they ran), for the summary at the end.
TICKS=$(getconf CLK_TCK)
cpu_seconds() {
  local f
  read -r -a f < /proc/$$/stat
  echo $(( (f[15] + f[16]) / TICKS ))
}
phase_start() { PHASE_WALL=$SECONDS; PHASE_CPU=$(cpu_seconds); }
phase_end() {
  TIMES+="$(printf '%-8s %5d s wall %6d s CPU' "$1" $((SECONDS - PHASE_WALL)) $(( $(cpu_seconds) - PHASE_CPU )))"$'\n'
}
TIMES=""
print_times() { printf '\n%s' "$TIMES"; }
trap print_times EXIT

if [ $TSAN -eq 1 ]; then
  # The test programs whose tests start threads: file thread, render thread, audio
  # stream thread, stage generator thread, the frame loop's game thread, the
  # exposed-variables queue and the locks the tests hammer from several threads;
  # the render ring's tests with a real render thread (particles, the viewer's
  # yard, a race's world going while its last frame draws), the overlay's and
  # front end's threaded tests, the free run's and ketrack's load threads, and
  # the leaderboard service's worker, whose answers the game thread merges.
  THREADED='^(engine_core|engine_resource|engine_app|engine_app_render|engine_online|engine_physics|engine_particle_render|engine_render|engine_scene|game_trackgen|game_flow|game_flow_render|game_hud|game_frontend|game_modes|game_online|game_savedata|kepack_lib|ketrack_lib)$'
  TB=build/tsan
  cmake -S . -B "$TB" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKE_TSAN=ON -DKE_BUILD_BENCH=OFF >/dev/null
  phase_start; cmake --build "$TB" -j "$JOBS"; phase_end build
  export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp second_deadlock_stack=1 history_size=4"
  export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
  # Each ctest test is one suite named <program>.<suite>.
  PROGRAMS="${THREADED#^}"; PROGRAMS="${PROGRAMS%$}"
  phase_start
  rc=0; (cd "$TB" && ctest -j "$JOBS" -R "^${PROGRAMS}\\." --output-on-failure --timeout 1200) || rc=$?
  phase_end tests
  # The program as players run it, through a stage's start and its close: the
  # game, render, audio, load and generator threads together, which no test
  # program has all at once (the world's teardown raced the render thread).
  phase_start
  docs=$(mktemp -d)
  "$TB/kestavuvaz2" --headless --data-dir "$docs" --frames 300 --stage 0 >/dev/null || rc=1
  rm -rf "$docs"
  phase_end program
  exit $rc
fi
BUILD=build/asan
# A tree built from nothing (CI's clean clone) compiles its sources in batches
# (see KE_UNITY); a tree that exists keeps its setting, so that an edit there
# recompiles one file and not its batch.
UNITY=()
[ -f "$BUILD/CMakeCache.txt" ] || UNITY=(-DKE_UNITY=ON)
# The tests run at -O1 (KE_SANITIZE_O1): at -O0 most of their time went to
# our own unoptimised code, and -O1 is the level the sanitizers are made to
# check; the frame pointers stay, so the reports' stacks are whole. The test
# programs' own sources compile at -O0 (see ke_test_compile_level).
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKE_SANITIZE=ON -DKE_SANITIZE_O1=ON -DKE_BUILD_BENCH=OFF "${UNITY[@]}" >/dev/null
phase_start; cmake --build "$BUILD" -j "$JOBS"; phase_end build

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
# The software GL driver draws in the thread that hands it the frame instead
# of in threads of its own, here and in the races below: the tests' pictures
# are small or not drawn at all, and handing each frame to its threads and
# waiting for them cost more processor time than the drawing (a race without
# drawing, two driver threads as on two cores: 9.3 -> 7.4 CPU-s). Its
# pictures are the same either way.
export LP_NUM_THREADS=0
phase_start
rc=0; (cd "$BUILD" && ctest -j "$JOBS" --output-on-failure --timeout 1200) || rc=$?
phase_end tests
[ $rc -eq 0 ] || exit $rc

# The determinism tests again in an optimised build, the build players run: an
# order or value the optimiser changes shows only there. Only the game and the
# one program of these tests' sources are built: pinned stage digests, the
# same stage's same objects, bit-identical physics, drives and races.
RB=build/release-det
# A tree built from nothing compiles in batches here too. The batches change
# which functions the optimiser sees together, so what it inlines, but no value
# the players' per-file build computes: -ffp-contract=off and no fast-math fix
# every rounding, and x86-64 keeps no excess precision. The pinned digests,
# the bit-identical drives and every stage's race time come out the same.
RFRESH=()
[ -f "$RB/CMakeCache.txt" ] || RFRESH=(-DKE_UNITY=ON)
# Its packs come from the sanitizer tree's kepack (KE_PACK_TOOL), the same
# bytes as an optimised kepack's, so the pack compiler is not compiled again.
cmake -S . -B "$RB" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKE_BUILD_BENCH=OFF "${RFRESH[@]}" \
  -DKE_PACK_TOOL="$PWD/$BUILD/tools/kepack/kepack" >/dev/null
DETERMINISM="KePhysicsWorldDeterminismTest.*:KeCar.TwoRunsOfTheSameDriveAreBitIdentical"
DETERMINISM+=":TrackGenTest.StageRowsGivePinnedDigests:TrackGenTest.TwoThreadsGenerateTheSameBitsAsOne"
DETERMINISM+=":TrackSideObjectsNodeTest.SameStageSameObjectsAndRaceModeObjectsFirst"
DETERMINISM+=":VehicleRaceTest.AIDrivesTheStageToTheFinishTheSameEveryRun"
phase_start
cmake --build "$RB" -j "$JOBS" --target kestavuvaz2 determinism_tests
phase_end detbuild
phase_start
(cd "$RB/tests" && ./determinism_tests --gtest_brief=1 --gtest_filter="$DETERMINISM") || rc=1
phase_end dettests
[ $rc -eq 0 ] || exit $rc

# Every stage of the track tables raced through the game flow to its results,
# the AI driving, without drawing: a line per stage, a stage that cannot be
# finished fails. In the optimised build: the sanitizers would make it slow.
phase_start
scripts/race-every-stage.sh "$RB/kestavuvaz2" "$JOBS" || rc=1
phase_end stages
[ $rc -eq 0 ] || exit $rc

# The README's two installations on one leaderboard server: both race a
# stage and post time and ghost, one downloads and races the other's ghost.
# The tools come from the sanitizer build, the races from the optimised one.
phase_start
scripts/online-demo.sh "$BUILD" "$RB" || rc=1
phase_end online
[ $rc -eq 0 ] || exit $rc

if [ $FUZZ -eq 1 ]; then
  FB=build/fuzz
  CC=clang CXX=clang++ cmake -S . -B "$FB" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKE_FUZZ=ON \
    -DKE_BUILD_TESTS=OFF -DKE_BUILD_BENCH=OFF >/dev/null
  phase_start; cmake --build "$FB" -j "$JOBS"; phase_end fuzzbld
  phase_start
  for f in "$FB"/fuzzers/*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    corpus="$FB/corpus/$name"; mkdir -p "$corpus"
    seeds="fuzz/seeds/$name"
    echo "fuzzing $name for 60 s"
    if [ -d "$seeds" ]; then "$f" -max_total_time=60 -rss_limit_mb=2048 "$corpus" "$seeds"
    else "$f" -max_total_time=60 -rss_limit_mb=2048 "$corpus"; fi
  done
  phase_end fuzz
fi

if [ $BENCH -eq 1 ]; then
  BB=build/release
  cmake -S . -B "$BB" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKE_BUILD_TESTS=OFF -DKE_BUILD_BENCH=ON >/dev/null
  phase_start; cmake --build "$BB" -j "$JOBS"; phase_end benchbld
  phase_start
  find "$BB" -name '*_bench' -type f -executable | sort | while read -r b; do
    echo "== $b"; "$b" --benchmark_min_time=0.2
  done
  phase_end bench
fi
