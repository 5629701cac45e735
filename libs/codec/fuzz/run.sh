#!/usr/bin/env bash
# Builds the picture codec's fuzz targets (g++ with AddressSanitizer and trace-pc coverage, AFL++'s
# runtime) and runs each under afl-fuzz in persistent mode for a bounded time.
# Crashes and hangs end up in build-codec-fuzz/fuzz-out/<format>/default/{crashes,hangs}.
#   libs/codec/fuzz/run.sh [SECONDS_PER_TARGET] [PARALLEL]
set -euo pipefail
if ! command -v afl-fuzz >/dev/null 2>&1; then
  echo "fuzz: AFL++ is missing; run scripts/setup --bench first" >&2
  exit 1
fi
seconds=${1:-120}
parallel=${2:-4}
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$root/build-codec-fuzz
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1
flags="-fsanitize=address -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address \
  -DQUINTAVEL_TESTS=OFF -DQUINTAVEL_WERROR=OFF -DQUINTAVEL_CODEC_FUZZ=ON >/dev/null
formats=(png jpeg gif webp tiff bmp ico exr hdr tga pnm dds farbfeld qoi)
targets=(quintavel-codec-fuzz-seeds)
for f in "${formats[@]}"; do targets+=("quintavel-codec-fuzz-$f"); done
ninja -C "$build" -j4 "${targets[@]}"
rm -rf "$build/fuzz-seeds"
"$build/libs/codec/quintavel-codec-fuzz-seeds" "$build/fuzz-seeds"
mkdir -p "$build/fuzz-out"
run_one() {
  local f=$1
  afl-fuzz -m none -t 2000 -V "$seconds" -i "$build/fuzz-seeds/$f" -o "$build/fuzz-out/$f" \
    -- "$build/libs/codec/quintavel-codec-fuzz-$f" >"$build/fuzz-out/$f.log" 2>&1 || true
  local crashes hangs execs
  crashes=$(find "$build/fuzz-out/$f/default/crashes" -type f -name 'id:*' 2>/dev/null | wc -l)
  hangs=$(find "$build/fuzz-out/$f/default/hangs" -type f -name 'id:*' 2>/dev/null | wc -l)
  execs=$(awk -F: '/^execs_done/ {gsub(/ /, "", $2); print $2}' "$build/fuzz-out/$f/default/fuzzer_stats" 2>/dev/null || echo 0)
  echo "$f: $execs runs, $crashes crashes, $hangs hangs"
}
export -f run_one
export build seconds
printf '%s\n' "${formats[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one {}'
