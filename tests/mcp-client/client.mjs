// Drives an MCP server over standard input and output with the official TypeScript SDK's stdio
// client: connect (initialize), list the tools and check every input schema with a JSON Schema
// 2020-12 validator, ping, call an unknown tool, list the operations, convert a PNG to JPEG, call
// an edit tool with a parameter it does not have, close. Exits 0 when every step behaved, 1 with a
// reason otherwise.
//
// Usage: node client.mjs PROGRAM [ARGUMENTS...]
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import Ajv2020 from 'ajv/dist/2020.js';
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
  assert.equal(tools.length, 37, 'the number of tools');
  assert.equal(tools[0].name, 'list_operations');
  assert.equal(tools.at(-1).name, 'extract');
  const warnings = [];
  const ajv = new Ajv2020({
    allowUnionTypes: true,
    logger: { log() {}, warn: (w) => warnings.push(w), error: (e) => warnings.push(e) },
  });
  for (const tool of tools) {
    assert.equal(typeof tool.name, 'string');
    assert.equal(tool.inputSchema?.type, 'object', `input schema of ${tool.name}`);
    assert.ok(ajv.validateSchema(tool.inputSchema), `${tool.name}: ${ajv.errorsText(ajv.errors)}`);
    const validate = ajv.compile(tool.inputSchema);
    assert.ok(validate({ files: ['/a'] }) || tool.name === 'convert' || tool.name === 'run_operation' ||
              tool.name === 'list_operations', `${tool.name} takes files: ${ajv.errorsText(validate.errors)}`);
  }
  assert.deepEqual(warnings, [], 'the validator warns about nothing');

  assert.deepEqual(await client.ping(), {}, 'ping');

  // Requests in flight together are all answered.
  const [again, pong] = await Promise.all([client.listTools(), client.ping()]);
  assert.equal(again.tools.length, tools.length);
  assert.deepEqual(pong, {});

  const unknown = await client.callTool({ name: 'no_such_tool_here', arguments: {} });
  assert.equal(unknown.isError, true, 'an unknown tool is an error result');
  assert.equal(unknown.content?.[0]?.text, 'no tool `no_such_tool_here`');

  const listed = await client.callTool({ name: 'list_operations', arguments: {} });
  assert.equal(listed.isError, false, 'list_operations answers');
  assert.equal(listed.structuredContent?.files, 0);
  assert.ok(listed.structuredContent?.operations?.length > 0, 'operations are listed');
  assert.deepEqual(JSON.parse(listed.content[0].text), listed.structuredContent);

  // A 1 x 1 PNG, converted to JPEG next to it.
  const png = path.join(home, 'dot.png');
  fs.writeFileSync(png, Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64'));
  const converted = await client.callTool({ name: 'convert', arguments: { files: [png], to: 'jpg' } });
  assert.equal(converted.isError, false, `convert: ${converted.content?.[0]?.text}`);
  const jpg = path.join(home, 'dot.jpg');
  assert.deepEqual(converted.structuredContent, { outputs: [jpg], tool: 'convert' });
  assert.ok(fs.existsSync(jpg), 'the JPEG exists');
  assert.deepEqual([...fs.readFileSync(jpg).subarray(0, 3)], [0xff, 0xd8, 0xff], 'the result is a JPEG');

  const bad = await client.callTool({ name: 'image_resize', arguments: { files: [png], bogus: 1 } });
  assert.equal(bad.isError, true, 'bad parameters are an error result');
  assert.equal(bad.content?.[0]?.text,
    '`image_resize`: the parameters do not fit: bogus: unknown field `bogus`, expected one of `width`, `height`, `percent`');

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
