#!/usr/bin/env bash
# Builds the document readers' fuzz targets (g++ with AddressSanitizer and trace-pc coverage,
# AFL++'s runtime) and runs each under afl-fuzz in persistent mode for about RUNS executions.
# Crashes and hangs end up in build-document-fuzz/fuzz-out/<reader>/default/{crashes,hangs}.
#   libs/core/fuzz/run.sh [RUNS_PER_TARGET] [PARALLEL]
# AFL++ comes from `scripts/setup --bench`.
set -euo pipefail
if ! command -v afl-fuzz >/dev/null 2>&1; then
  echo "fuzz: AFL++ is missing; install it with scripts/setup --bench" >&2
  exit 1
fi
runs=${1:-1000000}
parallel=${2:-4}
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$root/build-document-fuzz
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1
flags="-fsanitize=address -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address \
  -DQUINTAVEL_TESTS=OFF -DQUINTAVEL_WERROR=OFF -DQUINTAVEL_DOCUMENT_FUZZ=ON >/dev/null
readers=(md rtf docx odt)
targets=(quintavel-document-fuzz-seeds)
for r in "${readers[@]}"; do targets+=("quintavel-document-fuzz-$r"); done
ninja -C "$build" -j"$parallel" "${targets[@]}"
rm -rf "$build/fuzz-seeds"
"$build/libs/core/quintavel-document-fuzz-seeds" "$build/fuzz-seeds"
mkdir -p "$build/fuzz-out"
run_one() {
  local r=$1
  rm -rf "$build/fuzz-out/$r"
  afl-fuzz -m none -t 2000 -E "$runs" -i "$build/fuzz-seeds/$r" -o "$build/fuzz-out/$r" \
    -- "$build/libs/core/quintavel-document-fuzz-$r" >"$build/fuzz-out/$r.log" 2>&1 || true
  local crashes hangs execs
  crashes=$(find "$build/fuzz-out/$r/default/crashes" -type f -name 'id:*' 2>/dev/null | wc -l)
  hangs=$(find "$build/fuzz-out/$r/default/hangs" -type f -name 'id:*' 2>/dev/null | wc -l)
  execs=$(awk -F: '/^execs_done/ {gsub(/ /, "", $2); print $2}' "$build/fuzz-out/$r/default/fuzzer_stats" 2>/dev/null || echo 0)
  echo "$r: $execs runs, $crashes crashes, $hangs hangs"
}
export -f run_one
export build runs
printf '%s\n' "${readers[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one {}'
