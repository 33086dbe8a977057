#!/usr/bin/env bash
# Runs a fuzz campaign on font_fuzz: fuzz/campaign.sh SECONDS WORKERS [OUT]
#
# Builds the target with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/, writes the seeds (subsets of
# Debian's fonts, and the committed crash inputs) and fuzzes for SECONDS with
# WORKERS processes in libFuzzer's fork mode. Everything lands in OUT
# (default fuzz/out/): corpus/, crashes/ (any crash, abort, sanitizer report,
# timeout or out-of-memory input) and campaign.log, whose last "#N" line holds
# the figures: executions, coverage (cov), features (ft) and corpus size. The
# campaign stops at the first finding; the exit status is then non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { sed -n '2,11s/^# \{0,1\}//p' "$0"; exit 2; }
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
cmake --build build-fuzz --target font_fuzz -j"$workers" >/dev/null

mkdir -p "$out/seeds" "$out/corpus" "$out/crashes"
/usr/bin/python3 fuzz/make_seeds.py "$out/seeds" >/dev/null
cp tests/data/bad-fonts/* "$out/seeds/" 2>/dev/null || true

# One input stays well under a second (the target skips fields too costly to
# evaluate), so 25 s is a hang. 2 GB is far above the largest field the
# generator accepts.
echo "fuzzing $seconds s on $workers workers; log in $out/campaign.log"
status=0
build-fuzz/font_fuzz -fork="$workers" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
    -max_len=16384 -dict=fuzz/font.dict -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 \
    -artifact_prefix="$out/crashes/" -print_final_stats=1 \
    "$out/corpus" "$out/seeds" >"$out/campaign.log" 2>&1 || status=$?
grep -E '^#[0-9]+' "$out/campaign.log" | tail -1
ls "$out/crashes" | head
exit "$status"
