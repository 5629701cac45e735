#!/usr/bin/env bash
# Builds the fuzz targets of the document readers and runs each under afl-fuzz for a time or
# until a number of runs. Crashes and hangs end up in
# build-document-fuzz/fuzz-out/<reader>/default/{crashes,hangs}.
#   libs/formats/document/fuzz/documents/run.sh [SECONDS_PER_TARGET] [PARALLEL] [RUNS_PER_TARGET]
set -euo pipefail
source "$(dirname "$0")/../../../../../scripts/fuzz-common.sh"
seconds=${1:-600}
parallel=${2:-4}
runs=${3:-1000000}
build=$fuzz_root/build-document-fuzz
fuzz_configure "$build" QUINTAVEL_DOCUMENT_FUZZ
readers=(md rtf docx odt)
ninja -C "$build" -j"$parallel" quintavel-document-fuzz-seeds "${readers[@]/#/quintavel-document-fuzz-}"
rm -rf "$build/fuzz-seeds"
"$build/libs/formats/document/quintavel-document-fuzz-seeds" "$build/fuzz-seeds"
fuzz_each "$parallel" "$build/libs/formats/document/quintavel-document-fuzz" "$build/fuzz-seeds" "$build/fuzz-out" \
  "${readers[@]}" -- -t 2000 -V "$seconds" -E "$runs"
