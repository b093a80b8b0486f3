#!/usr/bin/env bash
# Builds and runs every test: a plain build with g++, then one with clang++
# under AddressSanitizer and UndefinedBehaviorSanitizer (without the
# benchmarks, which measure nothing there), then builds at the optimisation
# levels those two do not use, then the fuzz target for a bounded time, then
# the 32-bit Windows build, its programs run under Wine, and the documents it
# wrote compared with the plain build's. Every build treats every warning as
# an error. Fails when any of them fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/deps.sh
jobs="$(nproc)"

# Debug information, where a build type has it, of files and lines alone:
# enough for a backtrace or a sanitizer's report, and at -O2 a third
# cheaper to make than the variables' locations too.
configure() {  # name, extra cmake arguments...
  local dir="build/$1"; shift
  cmake -S . -B "$dir" -G Ninja -DZEM_WARNINGS_AS_ERRORS=ON -DZEM_LINE_TABLES_ONLY=ON "$@" >/dev/null
}

run_suite() {  # name, extra cmake arguments...
  configure "$@"
  cmake --build "build/$1" -j "$jobs"
  ctest --test-dir "build/$1" --output-on-failure -j "$jobs" --timeout 300
}

# GCC's warnings depend on what its optimiser inlines (at -O3 it takes some
# string concatenations for overlapping copies), so a level the suites run
# at vouches for no other. These builds are only compiled, and only what
# ships (the libraries and the tool), with g++ also the tests' fixtures and
# libtiff oracle and the benchmarks: the test programs themselves would
# double the stage's time.
build_only() {  # name, targets, extra cmake arguments...
  local name="$1" targets="$2"; shift 2
  configure "$name" "$@"
  # shellcheck disable=SC2086
  cmake --build "build/$name" -j "$jobs" --target $targets
}

echo "== plain build"
CC=gcc CXX=g++ run_suite plain -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== sanitizer build"
CC=clang CXX=clang++ ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite sanitize -DCMAKE_BUILD_TYPE=Debug -DZEM_SANITIZE=ON -DZEM_BENCH=OFF
echo "== optimised builds (compiled, not run)"
libraries_and_tool="zemiftif zemtiffn zemlocn zemramn zemtiff"
CC=gcc CXX=g++ build_only release-gcc \
  "$libraries_and_tool zem_fixtures io_bench page_open_bench edit_bench sync_bench" -DCMAKE_BUILD_TYPE=Release
CC=clang CXX=clang++ build_only release-clang "$libraries_and_tool" -DCMAKE_BUILD_TYPE=Release -DZEM_BENCH=OFF
CC=gcc CXX=g++ build_only minsize-gcc "$libraries_and_tool" -DCMAKE_BUILD_TYPE=MinSizeRel -DZEM_BENCH=OFF
# The Windows build runs beside the fuzzing, which keeps one core busy for
# a fixed time; its output follows the fuzzer's.
mkdir -p build
windows_log="build/win32.log"
bash scripts/win32.sh build/win32 >"$windows_log" 2>&1 &
windows=$!
trap 'kill "$windows" 2>/dev/null || true' EXIT
if [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzzing"
  bash scripts/fuzz.sh "${ZEM_FUZZ_SECONDS:-60}"
fi
echo "== windows build"
windows_status=0
wait "$windows" || windows_status=$?
trap - EXIT
cat "$windows_log"
if [ "$windows_status" -ne 0 ]; then
  echo "windows build failed ($windows_status)"
  exit 1
fi
# The documents the Windows build wrote under Wine, byte for byte those the
# plain build writes for the same calls, and read by libtiff; and what
# zemtiff.exe left of its commands, byte for byte what the Linux tool leaves.
ZEM_WIN32_DOCUMENTS="$root/build/win32/documents" ZEM_WIN32_TOOL_RUNS="$root/build/win32/tool_runs" \
  ctest --test-dir build/plain --output-on-failure -R '^Win32(Documents|Tool)([.#]|$)' --no-tests=error
stages=4
if [ -f fuzz/CMakeLists.txt ]; then stages=5; fi
echo "stages: ${stages} passed, 0 failed"
