#!/usr/bin/env bash
# Runs a fuzz campaign on both targets: fuzz/campaign.sh SECONDS WORKERS [OUT]
#
# Builds font_fuzz (font bytes) and atlas_fuzz (an atlas's JSON and PNG, the
# layout and the renderer) with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/, writes their seeds (subsets of
# Debian's fonts and the committed crash inputs; atlases that glyph_atlas
# build wrote) and fuzzes both at once for SECONDS in libFuzzer's fork mode,
# the WORKERS processes shared between them. Each target's results land in
# OUT/TARGET/ (OUT defaults to fuzz/out): corpus/, crashes/ (any crash, abort,
# sanitizer report, timeout or out-of-memory input) and campaign.log, whose
# last "#N" line holds the figures: executions, coverage (cov), features (ft)
# and corpus size. A target stops at its first finding; the exit status is
# then non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { sed -n '2,14s/^# \{0,1\}//p' "$0"; exit 2; }
seconds=$1
workers=$2
out=${3:-fuzz/out}

. tools/install-deps.sh
# clang's libFuzzer and sanitizer runtimes; llvm's llvm-symbolizer, without
# which clang's reports show addresses instead of functions and lines; python3
# and fontTools for the seeds. python3-munkres meets fontTools's
# "scipy or munkres" dependency, which would otherwise pull in scipy (about
# 120 MB with numpy) that subsetting never uses.
tr_packages+=(clang libclang-rt-14-dev llvm python3 python3-fonttools python3-munkres)
tr_install_deps

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTR_FUZZ=ON \
      -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz --target font_fuzz atlas_fuzz glyph_atlas -j"$workers" >/dev/null

font_workers=$(( workers - workers / 2 ))
atlas_workers=$(( workers / 2 > 0 ? workers / 2 : 1 ))

font_out=$out/font_fuzz
mkdir -p "$font_out/seeds" "$font_out/corpus" "$font_out/crashes"
/usr/bin/python3 fuzz/make_seeds.py "$font_out/seeds" >/dev/null
cp tests/data/bad-fonts/* "$font_out/seeds/" 2>/dev/null || true

atlas_out=$out/atlas_fuzz
mkdir -p "$atlas_out/seeds" "$atlas_out/corpus" "$atlas_out/crashes"
fuzz/make_atlas_seeds.sh build-fuzz/glyph_atlas "$atlas_out/seeds"

# One input stays well under a second (the targets skip fields too costly to
# evaluate and atlases too costly to decode or draw), so 25 s is a hang. 2 GB
# is far above the largest field the generator accepts.
run_target() {
    local target=$1 jobs=$2 dir=$3 dict=$4 max_len=$5
    build-fuzz/"$target" -fork="$jobs" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
        -max_len="$max_len" -dict="$dict" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 \
        -artifact_prefix="$dir/crashes/" -print_final_stats=1 \
        "$dir/corpus" "$dir/seeds" >"$dir/campaign.log" 2>&1
}
echo "fuzzing $seconds s: font_fuzz on $font_workers workers, atlas_fuzz on $atlas_workers;" \
     "logs in $font_out/campaign.log and $atlas_out/campaign.log"
run_target font_fuzz "$font_workers" "$font_out" fuzz/font.dict 16384 &
font_pid=$!
run_target atlas_fuzz "$atlas_workers" "$atlas_out" fuzz/atlas.dict 65536 &
atlas_pid=$!
status=0
wait "$font_pid" || status=$?
wait "$atlas_pid" || status=$?
for dir in "$font_out" "$atlas_out"; do
    echo "$(basename "$dir"): $(grep -E '^#[0-9]+' "$dir/campaign.log" | tail -1)"
    ls "$dir/crashes" | head
done
exit "$status"
