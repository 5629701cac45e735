#!/usr/bin/env bash
# Builds the MCP reading fuzz target and runs it under afl-fuzz for about EXECUTIONS inputs, at
# most SECONDS. Crashes and hangs end up in build-cli-fuzz/fuzz-out/default/{crashes,hangs}.
#   apps/quintavel-cli/fuzz/run.sh [EXECUTIONS] [SECONDS]
set -euo pipefail
source "$(dirname "$0")/../../../scripts/fuzz-common.sh"
executions=${1:-1000000}
seconds=${2:-3600}
build=$fuzz_root/build-cli-fuzz
fuzz_configure "$build" QUINTAVEL_CLI_FUZZ
ninja -C "$build" -j3 quintavel-cli-fuzz-mcp
fuzz_one mcp "$build/apps/quintavel-cli/quintavel-cli-fuzz-mcp" "$fuzz_root/apps/quintavel-cli/fuzz/seeds" \
  "$build/fuzz-out" -t 2000 -E "$executions" -V "$seconds"
