#!/usr/bin/env bash
# Builds the MCP reading fuzz target (g++ with AddressSanitizer and trace-pc coverage, AFL++'s
# runtime) and runs it under afl-fuzz in persistent mode for about EXECUTIONS inputs, at most
# SECONDS. Crashes and hangs end up in build-cli-fuzz/fuzz-out/default/{crashes,hangs}.
#   apps/quintavel-cli/fuzz/run.sh [EXECUTIONS] [SECONDS]
# AFL++ comes from `scripts/setup --bench`.
set -euo pipefail
if ! command -v afl-fuzz >/dev/null 2>&1; then
  echo "fuzz: AFL++ is missing; scripts/setup --bench installs it" >&2
  exit 1
fi
executions=${1:-1000000}
seconds=${2:-3600}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$root/build-cli-fuzz
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1
flags="-fsanitize=address -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address \
  -DQUINTAVEL_TESTS=OFF -DQUINTAVEL_WERROR=OFF -DQUINTAVEL_CLI_FUZZ=ON >/dev/null
ninja -C "$build" -j3 quintavel-cli-fuzz-mcp
out=$build/fuzz-out
rm -rf "$out"
mkdir -p "$out"
afl-fuzz -m none -t 2000 -E "$executions" -V "$seconds" -i "$here/seeds" -o "$out" \
  -- "$build/apps/quintavel-cli/quintavel-cli-fuzz-mcp" >"$out.log" 2>&1 || true
crashes=$(find "$out/default/crashes" -type f -name 'id:*' 2>/dev/null | wc -l)
hangs=$(find "$out/default/hangs" -type f -name 'id:*' 2>/dev/null | wc -l)
execs=$(awk -F: '/^execs_done/ {gsub(/ /, "", $2); print $2}' "$out/default/fuzzer_stats" 2>/dev/null || echo 0)
echo "mcp: $execs runs, $crashes crashes, $hangs hangs"
