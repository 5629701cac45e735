#!/bin/sh
# Runs the MCP client test against a server command: run.sh PROGRAM [ARGUMENTS...], for example
# run.sh build/apps/quintavel-cli/quintavel-cli mcp. Installs the SDK first when it is missing.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v node >/dev/null 2>&1; then
  echo "mcp-client: \`node\` is not on PATH; the MCP client test needs Node.js 18 or later" >&2
  exit 1
fi
if [ ! -f "$here/node_modules/@modelcontextprotocol/sdk/package.json" ]; then
  "$here/setup.sh"
fi
exec node "$here/client.mjs" "$@"
