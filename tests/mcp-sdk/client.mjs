// The reference MCP client as an AI client uses it, for tests only: its
// Client over its stdio transport starts the server named on the command line
// (`node client.mjs <server> [arguments...]`) with this process's environment
// (the transport alone would pass on only HOME, PATH and a few more), lists the
// tools and calls get_status and read_guide with a question. Every message
// passes the library's own schemas, every input schema compiles with its own
// validator and each call's arguments satisfy the schema they are sent under.
// Prints what it saw as one JSON line and exits 0; any failure goes to
// standard error with exit status 1.

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { AjvJsonSchemaValidator } from '@modelcontextprotocol/sdk/validation/ajv';

const [command, ...args] = process.argv.slice(2);
if (!command) {
    process.stderr.write('usage: node client.mjs <server> [arguments...]\n');
    process.exit(2);
}

const question = 'how do I send files to another computer';

async function main() {
    const client = new Client({ name: 'reference-sdk', version: '1.0.0' }, { enforceStrictCapabilities: true });
    const transport = new StdioClientTransport({ command, args, env: { ...process.env }, stderr: 'inherit' });
    // The client hands the version it accepted to a transport that takes it.
    let protocolVersion = null;
    transport.setProtocolVersion = version => {
        protocolVersion = version;
    };
    await client.connect(transport);

    const { tools } = await client.listTools();
    const validator = new AjvJsonSchemaValidator();
    const validators = new Map(tools.map(tool => [tool.name, validator.getValidator(tool.inputSchema)]));
    const call = async (name, args) => {
        const check = validators.get(name);
        if (!check) throw new Error(`${name} is not listed`);
        const verdict = check(args);
        if (!verdict.valid) throw new Error(`${name}'s arguments fail its schema: ${verdict.errorMessage}`);
        return client.callTool({ name, arguments: args });
    };
    const status = await call('get_status', {});
    const guide = await call('read_guide', { search: question });

    const seen = {
        protocolVersion,
        serverVersion: client.getServerVersion(),
        instructions: client.getInstructions() ?? null,
        tools: tools.map(tool => tool.name),
        status,
        guide,
    };
    await client.close();
    process.stdout.write(JSON.stringify(seen) + '\n');
}

main().then(
    () => process.exit(0),
    error => {
        process.stderr.write(`reference client: ${error?.stack ?? error}\n`);
        process.exit(1);
    },
);
