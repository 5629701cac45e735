// Drives an MCP server over standard input and output with the official TypeScript SDK's stdio
// client: connect (initialize), list the tools, ping, call an unknown tool, close. Exits 0 when
// every step behaved, 1 with a reason otherwise.
//
// Usage: node client.mjs PROGRAM [ARGUMENTS...]
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const [command, ...args] = process.argv.slice(2);
if (!command) {
  console.error('usage: node client.mjs PROGRAM [ARGUMENTS...]');
  process.exit(2);
}

// A whole run takes well under a second; anything close to this limit is a hang.
const watchdog = setTimeout(() => {
  console.error('mcp-client: the session did not finish within 60 s');
  process.exit(1);
}, 60_000);

// The server writes to the shared log only when it fails; keep that away from the real one.
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-mcp-client-'));
let stderrText = '';

async function main() {
  const transport = new StdioClientTransport({
    command,
    args,
    env: { ...process.env, HOME: home },
    stderr: 'pipe',
  });
  transport.stderr?.on('data', (chunk) => {
    stderrText += chunk.toString();
  });

  const client = new Client({ name: 'quintavel-mcp-client-test', version: '1.0.0' });
  await client.connect(transport);

  // The server's child process, to check how it ends (internal to the SDK; checked when present).
  const child = transport._process;
  const exited = child
    ? new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })))
    : Promise.resolve(null);

  const info = client.getServerVersion();
  assert.equal(info?.name, 'quintavel', 'server name');
  assert.equal(info?.version, '1.0.1', 'server version');
  assert.deepEqual(client.getServerCapabilities(), { tools: {} }, 'server capabilities');
  assert.match(client.getInstructions() ?? '', /^Quintavel converts and edits files/, 'instructions');

  const { tools } = await client.listTools();
  assert.ok(Array.isArray(tools), 'tools/list answers a list');
  for (const tool of tools) {
    assert.equal(typeof tool.name, 'string');
    assert.equal(tool.inputSchema?.type, 'object', `input schema of ${tool.name}`);
  }

  assert.deepEqual(await client.ping(), {}, 'ping');

  // Requests in flight together are all answered.
  const [again, pong] = await Promise.all([client.listTools(), client.ping()]);
  assert.equal(again.tools.length, tools.length);
  assert.deepEqual(pong, {});

  const unknown = await client.callTool({ name: 'no_such_tool_here', arguments: {} });
  assert.equal(unknown.isError, true, 'an unknown tool is an error result');
  assert.equal(unknown.content?.[0]?.text, 'no tool `no_such_tool_here`');

  await client.close();
  const end = await exited;
  if (end) assert.deepEqual(end, { code: 0, signal: null }, 'the server exits with 0 once its input closes');
  assert.equal(stderrText, '', 'the server writes nothing on standard error');

  console.log(`mcp-client: ok (${tools.length} tools)`);
}

try {
  await main();
  clearTimeout(watchdog);
  fs.rmSync(home, { recursive: true, force: true });
} catch (error) {
  console.error(`mcp-client: ${error?.stack ?? error}`);
  if (stderrText) console.error(`server standard error:\n${stderrText}`);
  fs.rmSync(home, { recursive: true, force: true });
  process.exit(1);
}
