#!/usr/bin/env bash
# Builds and runs every test twice: a plain build, then one with
# AddressSanitizer and UndefinedBehaviorSanitizer, where any report fails.
# The sanitizer build also checks that both builds draw the same atlas.
set -euo pipefail
cd "$(dirname "$0")"
. tools/install-deps.sh
tr_install_deps

jobs=${TR_JOBS:-$(nproc)}  # TR_JOBS caps the parallel jobs on a shared machine
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTR_WERROR=ON
cmake --build build -j"$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTR_SANITIZE=ON -DTR_WERROR=ON \
      -DTR_REFERENCE_BIN="$PWD/build/text_rendering"
cmake --build build-asan -j"$jobs"

# Allocation-failure tests need a null from the allocator instead of an abort.
export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
echo "== plain build"
(cd build && ctest --output-on-failure -j"$jobs") || status=1
echo "== sanitizer build"
(cd build-asan && ctest --output-on-failure -j"$jobs") || status=1
exit "$status"
