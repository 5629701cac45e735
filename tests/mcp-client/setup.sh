#!/bin/sh
# Installs the MCP client test's one dependency (the official MCP TypeScript SDK) into
# node_modules beside this script, exactly as package-lock.json pins it.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
for tool in node npm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "mcp-client: \`$tool\` is not on PATH; the MCP client test needs Node.js 18 or later with npm" >&2
    exit 1
  fi
done
cd "$here"
npm ci --no-audit --no-fund --loglevel=error
