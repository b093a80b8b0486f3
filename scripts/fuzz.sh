#!/usr/bin/env bash
# Fuzzes the read and rewrite paths for SECONDS (default 60): builds the libFuzzer target
# with clang, AddressSanitizer and UndefinedBehaviorSanitizer, seeds a corpus
# and fails on any finding (crash, leak, sanitizer report, timeout, memory).
set -euo pipefail
seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="build/fuzz"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZEM_FUZZ=ON -DZEM_TESTS=OFF -DZEM_WARNINGS_AS_ERRORS=ON -DZEM_LINE_TABLES_ONLY=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_read fuzz_seeds

corpus="$build/corpus"
mkdir -p "$corpus" "$build/artifacts"
"$build/fuzz/fuzz_seeds" "$corpus"
# Real files from another project are read in place, never copied.
inputs=("$corpus")
if [ -d ../shared/fixtures/libtiff ]; then inputs+=(../shared/fixtures/libtiff); fi

echo "fuzzing for ${seconds}s"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  "$build/fuzz/fuzz_read" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$build/artifacts/" "${inputs[@]}"
