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
# atlas.png, byte for byte. A build that fails does not stop the others; the
# last line says what passed and what failed. TR_JOBS caps the parallel jobs
# (default: every core).
set -euo pipefail
cd "$(dirname "$0")"
. tools/install-deps.sh
tr_install_deps

jobs=${TR_JOBS:-$(nproc)}
root=$PWD
ref="$root/build/text_rendering"
tmp=$(mktemp -d)

# What passed and what failed, said on the last line however the run ends.
passed=()
failed=()
finished=no
join() {
    local out="" item
    for item in "$@"; do
        out+="${out:+, }$item"
    done
    printf '%s' "$out"
}
summary() {
    local status=$? line
    rm -rf "$tmp"
    [ "$finished" = yes ] || failed+=("the run itself (stopped early with status $status)")
    if [ ${#failed[@]} -eq 0 ]; then
        line="test.sh: all passed: $(join "${passed[@]}")"
    else
        line="test.sh: FAILED: $(join "${failed[@]}")"
        [ ${#passed[@]} -eq 0 ] || line+="; passed: $(join "${passed[@]}")"
    fi
    echo "$line"
}
trap summary EXIT

# build DIR CMAKE_ARGS...: configures and builds DIR; records a failure.
built=()
build() {
    local dir=$1
    shift
    echo "== building $dir"
    if cmake -S . -B "$dir" -DTR_WERROR=ON "$@" && cmake --build "$dir" -j"$jobs"; then
        built+=("$dir")
    else
        failed+=("$dir (did not build)")
    fi
}

build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
build build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DTR_SANITIZE=ON \
      -DTR_REFERENCE_BIN="$ref"
build build-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -DTR_REFERENCE_BIN="$ref"
build build-release -DCMAKE_BUILD_TYPE=Release

is_built() {
    local b
    for b in "${built[@]}"; do
        [ "$b" = "$1" ] && return 0
    done
    return 1
}

# Allocation-failure tests need a null from the allocator instead of an abort.
export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

for b in build build-asan build-clang; do
    is_built "$b" || continue
    echo "== $b"
    log="$tmp/ctest-$b.log"
    if (cd "$b" && ctest --output-on-failure --no-tests=error -j"$jobs") 2>&1 | tee "$log"; then
        passed+=("$b ($(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -1) tests)")
    else
        counts=$(sed -n 's/.* \([0-9]*\) tests failed out of \([0-9]*\).*/\1 of \2 tests failed/p' "$log" | tail -1)
        failed+=("$b (${counts:-ctest failed})")
    fi
done
is_built build-release && passed+=("build-release (built)")

# The demo of each build in a folder of its own, with the same font.
echo "== demo atlas of every build"
demos=()
for b in build build-asan build-clang build-release; do
    is_built "$b" || continue
    mkdir "$tmp/$b"
    cp /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf "$tmp/$b/monospace.ttf"
    if ! (cd "$tmp/$b" && "$root/$b/text_rendering" >/dev/null); then
        echo "$b: the demo failed"
        demos+=("$b's failed")
    elif [ -f "$tmp/build/atlas.png" ] && ! cmp "$tmp/build/atlas.png" "$tmp/$b/atlas.png"; then
        echo "$b: atlas.png differs from build/'s"
        demos+=("$b's differs")
    fi
done
if ! is_built build; then
    failed+=("demo atlas.png (no build/ to compare with)")
elif [ ${#demos[@]} -eq 0 ]; then
    passed+=("demo atlas.png (the same from ${#built[@]} builds)")
else
    failed+=("demo atlas.png ($(join "${demos[@]}"))")
fi

finished=yes
[ ${#failed[@]} -eq 0 ]
