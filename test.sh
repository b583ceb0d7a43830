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

if [ $TSAN -eq 1 ]; then
  # The test programs whose tests start threads: file thread, render thread, audio
  # stream thread, stage generator thread, the frame loop's game thread, the
  # exposed-variables queue and the locks the tests hammer from several threads.
  THREADED='^(engine_core|engine_resource|engine_app|engine_physics|engine_render|engine_scene|game_trackgen|game_flow|game_savedata|kepack_lib)$'
  TB=build/tsan
  cmake -S . -B "$TB" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKE_TSAN=ON -DKE_BUILD_BENCH=OFF >/dev/null
  cmake --build "$TB" -j "$JOBS"
  export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp second_deadlock_stack=1 history_size=4"
  export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
  # Tests are discovered when ctest starts, so their labels are invisible to
  # ctest -L; pick them by the suites each chosen program lists instead.
  SUITES=""
  while read -r exe; do
    [[ "$(basename "$exe" _tests)" =~ $THREADED ]] || continue
    for s in $("$exe" --gtest_list_tests | awk '!/^ /{print $1}' | sed 's/\.$//'); do
      SUITES+="${SUITES:+|}$s"
    done
  done < <(find "$TB" -name '*_tests' -type f -executable | sort)
  if [ -z "$SUITES" ]; then echo "no threaded test programs were built"; exit 1; fi
  (cd "$TB" && ctest -j "$JOBS" -R "^($SUITES)\\." --output-on-failure --timeout 600)
  exit 0
fi
BUILD=build/asan
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKE_SANITIZE=ON -DKE_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
(cd "$BUILD" && ctest -j "$JOBS" --output-on-failure --timeout 300)

if [ $FUZZ -eq 1 ]; then
  FB=build/fuzz
  CC=clang CXX=clang++ cmake -S . -B "$FB" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKE_FUZZ=ON \
    -DKE_BUILD_TESTS=OFF -DKE_BUILD_BENCH=OFF >/dev/null
  cmake --build "$FB" -j "$JOBS"
  for f in "$FB"/fuzzers/*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    corpus="$FB/corpus/$name"; mkdir -p "$corpus"
    seeds="fuzz/seeds/$name"
    echo "fuzzing $name for 60 s"
    if [ -d "$seeds" ]; then "$f" -max_total_time=60 -rss_limit_mb=2048 "$corpus" "$seeds"
    else "$f" -max_total_time=60 -rss_limit_mb=2048 "$corpus"; fi
  done
fi

if [ $BENCH -eq 1 ]; then
  BB=build/release
  cmake -S . -B "$BB" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKE_BUILD_TESTS=OFF -DKE_BUILD_BENCH=ON >/dev/null
  cmake --build "$BB" -j "$JOBS"
  find "$BB" -name '*_bench' -type f -executable | sort | while read -r b; do
    echo "== $b"; "$b" --benchmark_min_time=0.2
  done
fi
