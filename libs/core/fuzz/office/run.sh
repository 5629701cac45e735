#!/usr/bin/env bash
# Builds the office worker readers' fuzz targets (g++ with AddressSanitizer and
# trace-pc coverage, AFL++'s runtime) and runs each under afl-fuzz in persistent mode, for a
# time or until a number of runs.
# Crashes and hangs end up in build-office-fuzz/fuzz-out/<reader>/default/{crashes,hangs}.
#   libs/core/fuzz/office/run.sh [SECONDS_PER_TARGET] [PARALLEL] [RUNS_PER_TARGET]
set -euo pipefail
if ! command -v afl-fuzz >/dev/null 2>&1; then
  echo "fuzz: AFL++ is missing; scripts/setup --bench installs it" >&2
  exit 1
fi
seconds=${1:-600}
parallel=${2:-4}
runs=${3:-1000000}
root=$(cd "$(dirname "$0")/../../../.." && pwd)
build=$root/build-office-fuzz
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1
flags="-fsanitize=address -fno-omit-frame-pointer"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address \
  -DQUINTAVEL_TESTS=OFF -DQUINTAVEL_WERROR=OFF -DQUINTAVEL_OFFICE_FUZZ=ON >/dev/null
readers=(docx pptx xlsx)
targets=(quintavel-office-fuzz-seeds)
for r in "${readers[@]}"; do targets+=("quintavel-office-fuzz-$r"); done
ninja -C "$build" -j"$parallel" "${targets[@]}"
rm -rf "$build/fuzz-seeds"
"$build/libs/core/quintavel-office-fuzz-seeds" "$build/fuzz-seeds"
mkdir -p "$build/fuzz-out"
run_one() {
  local r=$1
  rm -rf "$build/fuzz-out/$r"
  afl-fuzz -m none -t 2000 -V "$seconds" -E "$runs" -i "$build/fuzz-seeds/$r" -o "$build/fuzz-out/$r" \
    -- "$build/libs/core/quintavel-office-fuzz-$r" >"$build/fuzz-out/$r.log" 2>&1 || true
  local crashes hangs execs
  crashes=$(find "$build/fuzz-out/$r/default/crashes" -type f -name 'id:*' 2>/dev/null | wc -l)
  hangs=$(find "$build/fuzz-out/$r/default/hangs" -type f -name 'id:*' 2>/dev/null | wc -l)
  execs=$(awk -F: '/^execs_done/ {gsub(/ /, "", $2); print $2}' "$build/fuzz-out/$r/default/fuzzer_stats" 2>/dev/null || echo 0)
  echo "$r: $execs runs, $crashes crashes, $hangs hangs"
}
export -f run_one
export build seconds runs
printf '%s\n' "${readers[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one {}'
