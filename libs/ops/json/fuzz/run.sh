#!/usr/bin/env bash
# Builds the fuzz target of the edit JSON reader (g++ with AddressSanitizer,
# UndefinedBehaviorSanitizer and trace-pc coverage, AFL++'s runtime) in build-ops-json-fuzz and
# runs it under afl-fuzz in persistent mode until it has done RUNS inputs (or SECONDS passed),
# starting from the sample requests of the tests with a dictionary of the edits' names and keys.
# Crashes and hangs end up in build-ops-json-fuzz/fuzz-out/default/{crashes,hangs}.
#   libs/ops/json/fuzz/run.sh [RUNS] [SECONDS]
set -euo pipefail
runs=${1:-1000000}
seconds=${2:-1800}
command -v afl-fuzz >/dev/null 2>&1 || { echo "fuzz: AFL++ is missing (scripts/setup --bench adds it)" >&2; exit 1; }
root=$(cd "$(dirname "$0")/../../../.." && pwd)
build=$root/build-ops-json-fuzz
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DQUINTAVEL_TESTS=OFF -DQUINTAVEL_WERROR=OFF -DQUINTAVEL_OPS_JSON_FUZZ=ON >/dev/null
ninja -C "$build" -j3 quintavel-ops-json-fuzz
seeds=$build/fuzz-seeds
rm -rf "$seeds" && mkdir -p "$seeds"
cp "$root"/libs/ops/json/tests/edits/*.json "$seeds/"
# The dictionary: every edit name and every key and variant name the records use.
{
  grep -oh '"[a-z_]*"' "$root"/libs/ops/json/tests/edits/*.json
  printf '"%s"\n' landscape portrait square rect ellipse free grid row column featured arrow rectangle \
    pen highlight text callout number magnifier picture
} | sort -u | awk '{printf "k%d=%s\n", NR, $0}' >"$build/keys.dict"
rm -rf "$build/fuzz-out"
afl-fuzz -m none -t 2000 -V "$seconds" -E "$runs" -x "$build/keys.dict" -i "$seeds" -o "$build/fuzz-out" \
  -- "$build/libs/ops/json/quintavel-ops-json-fuzz" >"$build/fuzz.log" 2>&1 || true
stats=$build/fuzz-out/default/fuzzer_stats
crashes=$(find "$build/fuzz-out/default/crashes" -type f -name 'id:*' 2>/dev/null | wc -l)
hangs=$(find "$build/fuzz-out/default/hangs" -type f -name 'id:*' 2>/dev/null | wc -l)
execs=$(awk -F: '/^execs_done/ {gsub(/ /, "", $2); print $2}' "$stats" 2>/dev/null || echo 0)
paths=$(awk -F: '/^corpus_count/ {gsub(/ /, "", $2); print $2}' "$stats" 2>/dev/null || echo 0)
echo "edit_from_json: $execs runs, $paths inputs in the corpus, $crashes crashes, $hangs hangs"
