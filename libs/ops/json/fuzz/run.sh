#!/usr/bin/env bash
# Builds the fuzz target of the edit JSON reader (AddressSanitizer and UndefinedBehaviorSanitizer)
# in build-ops-json-fuzz and runs it under afl-fuzz until it has done RUNS inputs (or SECONDS
# passed), starting from the sample requests of the tests with a dictionary of the edits' names
# and keys. Crashes and hangs end up in build-ops-json-fuzz/fuzz-out/default/{crashes,hangs}.
#   libs/ops/json/fuzz/run.sh [RUNS] [SECONDS]
set -euo pipefail
source "$(dirname "$0")/../../../../scripts/fuzz-common.sh"
runs=${1:-1000000}
seconds=${2:-1800}
build=$fuzz_root/build-ops-json-fuzz
fuzz_configure "$build" QUINTAVEL_OPS_JSON_FUZZ address,undefined
ninja -C "$build" -j3 quintavel-ops-json-fuzz
seeds=$build/fuzz-seeds
rm -rf "$seeds" && mkdir -p "$seeds"
cp "$fuzz_root"/libs/ops/json/tests/edits/*.json "$seeds/"
# The dictionary: every edit name and every key and variant name the records use.
{
  grep -oh '"[a-z_]*"' "$fuzz_root"/libs/ops/json/tests/edits/*.json
  printf '"%s"\n' landscape portrait square rect ellipse free grid row column featured arrow rectangle \
    pen highlight text callout number magnifier picture
} | sort -u | awk '{printf "k%d=%s\n", NR, $0}' >"$build/keys.dict"
fuzz_one edit_from_json "$build/libs/ops/json/quintavel-ops-json-fuzz" "$seeds" "$build/fuzz-out" \
  -t 2000 -V "$seconds" -E "$runs" -x "$build/keys.dict"
