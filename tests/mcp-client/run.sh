#!/bin/sh
# Runs the MCP client test against a server command: run.sh WORK-FOLDER PROGRAM [ARGUMENTS...],
# for example run.sh build/mcp-client build/apps/quintavel-cli/quintavel-cli mcp. The client and
# its dependencies (pinned by package-lock.json) are installed into WORK-FOLDER, never into the
# source tree; they are installed again when the lock file changes.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$1
shift
if ! command -v node >/dev/null 2>&1; then
  echo "mcp-client: \`node\` is not on PATH; the MCP client test needs Node.js 18 or later" >&2
  exit 1
fi
mkdir -p "$work"
if ! cmp -s "$here/package-lock.json" "$work/package-lock.json" ||
   [ ! -f "$work/node_modules/@modelcontextprotocol/sdk/package.json" ]; then
  "$here/setup.sh" "$work"
fi
cp "$here/client.mjs" "$work/client.mjs"
exec node "$work/client.mjs" "$@"
