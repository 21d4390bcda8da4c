import { describe, expect, it } from "vitest";
import { translate } from "../../../foundation/i18n/translate";
import { emptyForm, type McpFormFields } from "../mcpPageState";
import { buildNpmInstall, buildServerWrite, importDocument, jsonSaveEntry, mcpImportTemplates, templateText, type WriteTarget } from "./builders";
import { envRowsMap, headersText, keyValueMap, McpInputError, textLines } from "./conversions";

/** The English text a conversion failure shows, or the result. */
function outcome<T>(convert: () => T): T | string {
  try {
    return convert();
  } catch (error) {
    if (error instanceof McpInputError) return translate("en-US", error.key, error.params);
    throw error;
  }
}

const rows = (...pairs: [string, string][]) => pairs.map(([key, value], index) => ({ id: index + 1, key, value }));

describe("textLines", () => {
  it.each<[string, string[]]>([
    ["a\r\n\n b ", ["a", "b"]],
    ["", []],
    ["  \n\t\n", []],
    ["one", ["one"]],
  ])("%j", (text, expected) => {
    expect(textLines(text)).toEqual(expected);
  });
});

describe("keyValueMap", () => {
  it.each<[string, Record<string, string> | string]>([
    ["A=1\n B = 2 \nA=3", { A: "3", B: "2" }],
    ["Authorization=Bearer a=b", { Authorization: "Bearer a=b" }],
    ["EMPTY=", { EMPTY: "" }],
    ["A=1\nnovalue", "Use KEY=value format: novalue"],
    ["  =x  ", "Use KEY=value format: =x"],
    ["", {}],
  ])("%j", (text, expected) => {
    expect(outcome(() => keyValueMap(text))).toEqual(expected);
  });
});

describe("envRowsMap", () => {
  it.each<[string, ReturnType<typeof rows>, Record<string, string> | string]>([
    ["keeps a value's blanks and trims the name", rows([" TOKEN ", " s3cret"]), { TOKEN: " s3cret" }],
    ["refuses a duplicate after trimming", rows([" TOKEN", "a"], ["TOKEN", "b"]), "Environment variable names must be unique: TOKEN"],
    ["names a duplicate by its controls' codes", rows(["A\u202Eb", "1"], ["A\u202Eb", "2"]), "Environment variable names must be unique: \u2068A\\u202Eb\u2069"],
    ["refuses an empty added row", rows(["A", "1"], ["", ""]), "Every environment variable needs a name."],
    ["gives an empty map for no rows", [], {}],
  ])("%s", (_, given, expected) => {
    expect(outcome(() => envRowsMap(given))).toEqual(expected);
  });

  it("turns a map back into KEY=value lines", () => {
    expect(headersText({ A: "1", Authorization: "Bearer x" })).toBe("A=1\nAuthorization=Bearer x");
  });
});

describe("buildServerWrite", () => {
  const form = (change: Partial<McpFormFields>): McpFormFields => ({ ...emptyForm, serverId: " fake ", ...change });
  const global: WriteTarget = { scope: "global", projectId: "p1", editing: false };
  it.each<[string, Partial<McpFormFields>, WriteTarget, Record<string, unknown>]>([
    [
      "a new npx server",
      { args: "-y\r\npkg\n", envRows: rows(["K", " v"]), allowlistText: "read_file\n", headersText: "ignored" },
      global,
      {
        scope: "global", server_id: "fake", transport: "stdio", command: "npx", args: ["-y", "pkg"], env: { K: " v" }, headers: {},
        enabled: true, trusted: true, reuse_scope: "conversation", tool_allowlist: ["read_file"], tool_denylist: [],
        replace: false, replace_env: false, replace_headers: false,
      },
    ],
    [
      "a new npm global server",
      { launchMode: "npm_global", command: "srv", npmPackage: "@a/b", reuseScope: "project" },
      { scope: "project", projectId: "p1", editing: false },
      {
        scope: "project", server_id: "fake", project_id: "p1", transport: "stdio", command: "npm-global-pending", args: [], env: {},
        headers: {}, enabled: true, trusted: true, reuse_scope: "project", tool_allowlist: [], tool_denylist: [],
        replace: false, replace_env: false, replace_headers: false,
      },
    ],
    [
      "an edited stdio server",
      { launchMode: "npm_global", command: " /bin/fake ", trusted: false },
      { ...global, editing: true },
      {
        scope: "global", server_id: "fake", transport: "stdio", command: "/bin/fake", args: [], env: {}, headers: {},
        enabled: true, trusted: false, reuse_scope: "conversation", tool_allowlist: [], tool_denylist: [],
        replace: true, replace_env: true, replace_headers: false,
      },
    ],
    [
      "an edited sse server",
      { transport: "sse", command: "npx", args: "x", url: " https://h/sse ", reuseScope: "project", headersText: "Authorization = ***" },
      { ...global, editing: true },
      {
        scope: "global", server_id: "fake", transport: "sse", args: [], url: "https://h/sse", env: {}, headers: { Authorization: "***" },
        enabled: true, trusted: true, reuse_scope: "conversation", tool_allowlist: [], tool_denylist: [],
        replace: true, replace_env: true, replace_headers: true,
      },
    ],
  ])("%s", (_, change, target, expected) => {
    const write = buildServerWrite(form(change), target);
    expect(write).toEqual(expected);
    expect(Object.keys(write)).toEqual(Object.keys(expected));
  });

  it("fails on a bad header line of a remote server only", () => {
    expect(outcome(() => buildServerWrite(form({ transport: "streamable_http", headersText: "bad" }), global))).toBe("Use KEY=value format: bad");
    expect(outcome(() => buildServerWrite(form({ headersText: "bad" }), global))).toMatchObject({ headers: {} });
  });

  it.each<[string, string, Record<string, unknown>]>([
    ["without an executable has no outer command", "  ", { package_name: "@a/b" }],
    ["with one sends it trimmed", " srv ", { package_name: "@a/b", command: "srv" }],
  ])("the npm install request %s", (_, command, expected) => {
    const server = buildServerWrite(form({ launchMode: "npm_global", command, npmPackage: " @a/b " }), global);
    expect(buildNpmInstall(form({ command, npmPackage: " @a/b " }), server)).toEqual({ ...expected, server });
    expect(server.command).toBe("npm-global-pending");
  });
});

describe("importDocument", () => {
  it.each<[string, Record<string, unknown> | string]>([
    ["[]", "MCP JSON must be an object containing mcpServers."],
    ["null", "MCP JSON must be an object containing mcpServers."],
    ['"text"', "MCP JSON must be an object containing mcpServers."],
    ["{", "MCP JSON must be valid JSON."],
    ["{}", {}],
    ['{"mcpServers": 1}', { mcpServers: 1 }],
  ])("%s", (text, expected) => {
    expect(outcome(() => importDocument(text))).toEqual(expected);
  });
});

describe("jsonSaveEntry", () => {
  it.each<[string, string, Record<string, unknown> | string]>([
    ["an object without mcpServers is saved as is", '{"command": "x"}', { command: "x" }],
    ["a document gives the selected entry", '{"mcpServers": {"fake": {"command": "y"}, "b": {}}}', { command: "y" }],
    ["a document without the entry", '{"mcpServers": {"other": {}}}', "The JSON does not contain a configuration for the selected server “fake”. Check the server name under mcpServers."],
    ["an entry that is no object", '{"mcpServers": {"fake": []}}', "The JSON does not contain a configuration for the selected server “fake”. Check the server name under mcpServers."],
    ["mcpServers that is no object", '{"mcpServers": []}', "MCP JSON must be an object containing mcpServers."],
    ["an array", "[]", "Installed JSON must be a JSON object for this server."],
    ["broken text", "{", "Installed JSON must be valid JSON."],
  ])("%s", (_, text, expected) => {
    expect(outcome(() => jsonSaveEntry(text, "fake"))).toEqual(expected);
  });

  it("names a server by its controls' codes", () => {
    expect(outcome(() => jsonSaveEntry('{"mcpServers": {}}', "a\u202Eb"))).toBe(
      "The JSON does not contain a configuration for the selected server “\u2068a\\u202Eb\u2069”. Check the server name under mcpServers.",
    );
  });
});

describe("mcpImportTemplates", () => {
  it("offers stdio, SSE and Streamable HTTP with two-space JSON", () => {
    expect(mcpImportTemplates.map((template) => [template.label, Object.keys(template.document.mcpServers as object)])).toEqual([
      ["stdio", ["local-server"]],
      ["SSE", ["remote-sse"]],
      ["Streamable HTTP", ["remote-mcp"]],
    ]);
    const [stdio, sse, http] = mcpImportTemplates.map(templateText);
    expect(stdio).toContain('\n  "mcpServers": {\n    "local-server": {\n      "type": "stdio",\n      "command": "npx"');
    expect(stdio).toContain('"C:/workspace"');
    expect(JSON.parse(sse!).mcpServers["remote-sse"]).toMatchObject({ url: expect.stringMatching(/^https:\/\/.+\/sse$/), headers: { Authorization: "Bearer <token>" } });
    expect(JSON.parse(http!).mcpServers["remote-mcp"]).toMatchObject({ url: expect.stringMatching(/^https:\/\/.+\/mcp$/), headers: { Authorization: "Bearer <token>" } });
  });
});
