#!/usr/bin/env bash
# The 32-bit Windows build: cross-builds the suite's four DLLs, zemtiff.exe
# and the Windows test programs with mingw-w64 into BUILD/bin, then runs the
# test programs under Wine, each as one process.
#   bash scripts/win32.sh [BUILD]     (default build/win32)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/deps.sh
build="${1:-build/win32}"
jobs="$(nproc)"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release -DZEM_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
