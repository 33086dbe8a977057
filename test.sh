#!/usr/bin/env bash
# Builds and runs every test three times, warnings as errors each time:
#   build/        GCC, RelWithDebInfo: the build ./run.sh uses;
#   build-asan/   GCC, Debug (at -O1, as the sanitizers advise) with
#                 AddressSanitizer and UndefinedBehaviorSanitizer, assertions
#                 live, any report fails;
#   build-clang/  clang, Release.
# GCC's Release build (-O3, where GCC warns about more) is built too, into
# build-release/, for its warnings and its demo; its tests are the plain
# build's, run at -O2. Then checks that every demo program writes the same
# atlas.png, byte for byte. TR_JOBS caps the parallel jobs (default: every
# core).
set -euo pipefail
cd "$(dirname "$0")"
. tools/install-deps.sh
tr_install_deps
# The engine tests' JavaScript from npm, once, into the cache folder that
# every build's tests read (CMake's TR_NPM_DIR); a test tries again itself.
tools/npm-deps.sh >/dev/null || echo "the npm modules are not installed; the engine tests will say why"

jobs=${TR_JOBS:-$(nproc)}
root=$PWD
ref="$root/build/text_rendering"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTR_WERROR=ON
cmake --build build -j"$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DTR_SANITIZE=ON -DTR_WERROR=ON \
      -DTR_REFERENCE_BIN="$ref"
cmake --build build-asan -j"$jobs"
cmake -S . -B build-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -DTR_WERROR=ON \
      -DTR_REFERENCE_BIN="$ref"
cmake --build build-clang -j"$jobs"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTR_WERROR=ON
cmake --build build-release -j"$jobs"

# Allocation-failure tests need a null from the allocator instead of an abort.
export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
for b in build build-asan build-clang; do
    echo "== $b"
    (cd "$b" && ctest --output-on-failure -j"$jobs") || status=1
done

# The demo of each build in a folder of its own, with the same font.
echo "== demo atlas of every build"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for b in build build-asan build-clang build-release; do
    mkdir "$tmp/$b"
    cp /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf "$tmp/$b/monospace.ttf"
    if ! (cd "$tmp/$b" && "$root/$b/text_rendering" >/dev/null); then
        echo "$b: the demo failed"
        status=1
    elif ! cmp "$tmp/build/atlas.png" "$tmp/$b/atlas.png"; then
        echo "$b: atlas.png differs from build/'s"
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "the same atlas.png from every build"
exit "$status"
