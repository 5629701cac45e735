#!/bin/sh
# Installs the MCP client test's dependencies into WORK-FOLDER (setup.sh WORK-FOLDER), exactly as
# package-lock.json pins them.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$1
for tool in node npm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "mcp-client: \`$tool\` is not on PATH; the MCP client test needs Node.js 18 or later with npm" >&2
    exit 1
  fi
done
mkdir -p "$work"
cp "$here/package.json" "$here/package-lock.json" "$work/"
cd "$work"
npm ci --no-audit --no-fund --loglevel=error
