#!/usr/bin/env bash
# Builds the fuzz targets of the office worker's readers and runs each under afl-fuzz for a time or
# until a number of runs. Crashes and hangs end up in
# build-office-fuzz/fuzz-out/<reader>/default/{crashes,hangs}.
#   libs/formats/office/fuzz/office/run.sh [SECONDS_PER_TARGET] [PARALLEL] [RUNS_PER_TARGET]
set -euo pipefail
source "$(dirname "$0")/../../../../../scripts/fuzz-common.sh"
seconds=${1:-600}
parallel=${2:-4}
runs=${3:-1000000}
build=$fuzz_root/build-office-fuzz
fuzz_configure "$build" QUINTAVEL_OFFICE_FUZZ
readers=(docx pptx xlsx)
ninja -C "$build" -j"$parallel" quintavel-office-fuzz-seeds "${readers[@]/#/quintavel-office-fuzz-}"
rm -rf "$build/fuzz-seeds"
"$build/libs/formats/office/quintavel-office-fuzz-seeds" "$build/fuzz-seeds"
fuzz_each "$parallel" "$build/libs/formats/office/quintavel-office-fuzz" "$build/fuzz-seeds" "$build/fuzz-out" \
  "${readers[@]}" -- -t 2000 -V "$seconds" -E "$runs"
