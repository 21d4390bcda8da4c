import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { McpServer, Project } from "../../foundation/runtime";
import { readProject } from "../../foundation/runtime/records/projects";
import { validProject } from "../../foundation/runtime/records/testRecords";
import { jsonBody, jsonReply, type SentRequest, stubFetch, withTokens } from "../../foundation/runtime/testing/fetchStub";
import { McpSettingsPage } from "./McpSettingsPage";
import { MAX_SERVER_ID_LENGTH } from "./McpServerForm";
import { connection, discovery, server } from "./testing/mcpTesting";

const atlas: Project = readProject({ ...validProject(), id: "p1", display_name: "Atlas" });

interface Held {
  request: SentRequest;
  answer(response: Response): void;
}

/**
 * A runtime holding a list of servers: reads of a server answer from `values`, `config`, `discoveries` and
 * `connections`; requests `hold` matches wait until the test answers them.
 */
function fakeRuntime(servers: McpServer[]) {
  const state = {
    servers,
    values: { env: { TOKEN: "***" }, headers: {} } as { env: Record<string, string>; headers: Record<string, string> },
    hold: (_: SentRequest) => false,
    refuse: (_: SentRequest) => false,
  };
  const held: Held[] = [];
  const sent = stubFetch(
    withTokens((request) => {
      if (state.hold(request)) return new Promise<Response>((resolve) => held.push({ request, answer: resolve }));
      if (state.refuse(request)) return Promise.reject(new TypeError("Failed to fetch"));
      const path = request.path.split("?")[0]!;
      if (path === "/mcp/servers" && request.method === "GET") return jsonReply({ servers: state.servers });
      if (path === "/mcp/servers" && request.method === "POST") {
        const body = jsonBody(request) as { server_id: string; scope: "global" };
        const saved = server({ server_id: body.server_id, scope: body.scope });
        state.servers = [...state.servers.filter((entry) => entry.server_id !== saved.server_id), saved];
        return jsonReply(saved);
      }
      if (path.endsWith("/settings")) return jsonReply(state.values);
      if (path.endsWith("/config")) return jsonReply({ config: { command: "/bin/fake" } });
      if (path.endsWith("/discovery")) return jsonReply(discovery({ status: "missing", discovery: undefined as never }));
      if (path.endsWith("/connections")) return jsonReply([connection(), connection({ connection_id: "c2", state: "idle", active_runs: 0, reuse_scope: "conversation" })]);
      if (path.endsWith("/test")) return jsonReply(discovery());
      if (path.endsWith("/connections/close-all")) return jsonReply({ connections: [] });
      return jsonReply({});
    }),
  );
  const answer = async (prefix: string, response: Response) => {
    const index = await vi.waitFor(() => {
      const found = held.findIndex((entry) => entry.request.path.startsWith(prefix));
      if (found < 0) throw new Error(`nothing held at ${prefix}`);
      return found;
    });
    const [entry] = held.splice(index, 1);
    await act(async () => entry!.answer(response));
  };
  return { state, sent, held, answer };
}

const item = (name: string) => screen.getByText(name, { selector: ".mcp-list-name" }).closest("button")!;
const saveButton = () => screen.getByRole("button", { name: "Save server" });
const posts = (sent: SentRequest[], path: string) => sent.filter((request) => request.method === "POST" && request.path.split("?")[0] === path);
const envValue = () => screen.queryAllByRole("textbox", { name: "Value" }).map((input) => (input as HTMLInputElement).value);

async function selectServer(name: string) {
  await screen.findByText(name, { selector: ".mcp-list-name" });
  fireEvent.click(item(name));
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("McpSettingsPage", () => {
  it("lists the scope tab's servers with their meta, counting only those", async () => {
    fakeRuntime([server(), server({ server_id: "broken", transport: "" as never, enabled: false, trusted: false }), server({ scope: "project", server_id: "p" })]);
    render(<McpSettingsPage project={atlas} canManageGlobal />);
    expect(await screen.findByText("2 configured")).toBeInTheDocument();
    expect([...item("fake").querySelectorAll(".mcp-list-meta span")].map((span) => span.textContent)).toEqual(["stdio", "manual", "Enabled", "trusted"]);
    expect([...item("broken").querySelectorAll(".mcp-list-meta span")].map((span) => span.textContent)).toEqual(["invalid", "manual"]);
    fireEvent.click(screen.getByRole("tab", { name: "Project: Atlas" }));
    expect(screen.getByRole("heading", { name: "Project MCP servers: Atlas" })).toBeInTheDocument();
    expect(screen.getByText("1 configured")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Add an MCP server to Project: Atlas" })).toBeInTheDocument();
  });

  it("drops a selection's replies once another server was selected meanwhile", async () => {
    const runtime = fakeRuntime([server(), server({ server_id: "other" })]);
    runtime.state.hold = (request) => request.path.startsWith("/mcp/servers/global/fake/");
    render(<McpSettingsPage project={null} canManageGlobal />);
    await selectServer("fake");
    await selectServer("other");
    await waitFor(() => expect(envValue()).toEqual(["***"]));
    await runtime.answer("/mcp/servers/global/fake/settings", jsonReply({ env: { LEAK: "x", MORE: "y" }, headers: {} }));
    await runtime.answer("/mcp/servers/global/fake/config", jsonReply({ config: { leaked: true } }));
    await runtime.answer("/mcp/servers/global/fake/discovery", jsonReply(discovery()));
    await runtime.answer("/mcp/servers/global/fake/connections", jsonReply([connection({ connection_id: "leak" })]));
    expect(screen.getByRole("heading", { name: "other" })).toBeInTheDocument();
    expect(envValue()).toEqual(["***"]);
    expect(screen.getByRole("tab", { name: "MCP capability catalog" })).toBeInTheDocument();
    expect(screen.getByText("2 connections")).toBeInTheDocument();
  });

  it("keeps Save disabled and sends no save while the stored values could not be read, until a re-selection reads them", async () => {
    const runtime = fakeRuntime([server()]);
    runtime.state.refuse = (request) => request.path.startsWith("/mcp/servers/global/fake/settings");
    render(<McpSettingsPage project={null} canManageGlobal />);
    await selectServer("fake");
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("Failed to fetch"));
    await waitFor(() => expect(screen.getByText("2 connections")).toBeInTheDocument());
    expect(saveButton()).toBeDisabled();
    fireEvent.submit(saveButton().closest("form")!);
    await act(async () => {});
    expect(posts(runtime.sent, "/mcp/servers")).toEqual([]);

    runtime.state.refuse = () => false;
    fireEvent.click(item("fake"));
    await waitFor(() => expect(saveButton()).toBeEnabled());
    expect(envValue()).toEqual(["***"]);
    fireEvent.click(saveButton());
    await waitFor(() => expect(posts(runtime.sent, "/mcp/servers")).toHaveLength(1));
    expect(jsonBody(posts(runtime.sent, "/mcp/servers")[0])).toMatchObject({ env: { TOKEN: "***" }, replace: true, replace_env: true });
  });

  it("shows the empty add view when a reload no longer holds the selected server, and saves from it as new", async () => {
    const runtime = fakeRuntime([server()]);
    render(<McpSettingsPage project={null} canManageGlobal />);
    await selectServer("fake");
    await waitFor(() => expect(saveButton()).toBeEnabled());
    runtime.state.servers = [];
    fireEvent.click(screen.getByRole("button", { name: "Refresh MCP servers" }));
    expect(await screen.findByText("No MCP servers found in this scope.")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Add an MCP server to Global" })).toBeInTheDocument();
    const id = screen.getByRole("textbox", { name: "Server ID" });
    expect(id).toHaveValue("");
    expect(id).toBeEnabled();
    fireEvent.change(id, { target: { value: "fake" } });
    fireEvent.change(screen.getByRole("combobox", { name: "Command source" }), { target: { value: "custom" } });
    fireEvent.change(screen.getByRole("textbox", { name: "Command" }), { target: { value: "/bin/fake" } });
    fireEvent.submit(saveButton().closest("form")!);
    await waitFor(() => expect(posts(runtime.sent, "/mcp/servers")).toHaveLength(1));
    expect(jsonBody(posts(runtime.sent, "/mcp/servers")[0])).toMatchObject({ command: "/bin/fake", env: {}, replace: false, replace_env: false });
    expect(await screen.findByRole("heading", { name: "fake" })).toBeInTheDocument();
  });

  it("takes a server id as long as the runtime takes, and no longer", async () => {
    fakeRuntime([]);
    render(<McpSettingsPage project={null} canManageGlobal />);
    const id = (await screen.findByRole("textbox", { name: "Server ID" })) as HTMLInputElement;
    // NB: jsdom checks neither the pattern nor the length of a value set by script; this is how browsers read the pattern.
    const pattern = new RegExp(`^(?:${id.pattern})$`, "v");
    for (const [value, valid] of [["s".repeat(100), true], ["s".repeat(101), false], ["fs-server.v1_2", true], ["-fs", false]] as const) {
      expect(pattern.test(value), value).toBe(valid);
    }
    expect(id.maxLength).toBe(100);
  });

  it("restores the stored values and keeps the catalog when switching tabs with unsaved changes", async () => {
    const runtime = fakeRuntime([server()]);
    runtime.state.values = { env: { TOKEN: "stored" }, headers: {} };
    render(<McpSettingsPage project={null} canManageGlobal />);
    await selectServer("fake");
    await waitFor(() => expect(envValue()).toEqual(["stored"]));
    fireEvent.click(screen.getByRole("button", { name: "Test connection" }));
    expect(await screen.findByRole("tab", { name: "MCP capability catalog (3)" })).toBeInTheDocument();
    fireEvent.change(screen.getByRole("textbox", { name: "Value" }), { target: { value: "typed" } });
    expect(screen.getByRole("button", { name: "Open configuration file externally" })).toHaveAttribute("title", "Save or discard the current form or JSON changes first");
    expect(screen.getAllByRole("button", { name: "Save environment changes before changing sensitive-value visibility" })[0]).toBeDisabled();
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    fireEvent.click(screen.getByRole("tab", { name: "JSON configuration" }));
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("textbox", { name: "Installed JSON of this server" })).toHaveValue('{\n  "command": "/bin/fake"\n}');
    fireEvent.click(screen.getByRole("tab", { name: "Basic configuration" }));
    expect(envValue()).toEqual(["stored"]);
    fireEvent.click(screen.getByRole("tab", { name: "MCP capability catalog (3)" }));
    expect(screen.getByText("Connection test result")).toBeInTheDocument();
    expect(screen.getByText("Not persisted")).toBeInTheDocument();
  });

  it.each([
    ["closing all", "Close all", "/mcp/servers/global/fake/connections/close-all", [true, true], true],
    // A second single close would be refused: it shows as unavailable instead of doing nothing.
    ["closing one", "first", "/mcp/servers/global/fake/connections/c1/close", [true, true], false],
  ])("disables every single close and close-all while %s", async (_, press, path, singleDisabled, refreshDisabled) => {
    const runtime = fakeRuntime([server()]);
    render(<McpSettingsPage project={null} canManageGlobal />);
    await selectServer("fake");
    const panel = (await screen.findByText("2 connections")).closest("section")!;
    expect(within(panel).getByText("Shared by project: Atlas")).toBeInTheDocument();
    expect(within(panel).getByText("Chat session · Atlas")).toBeInTheDocument();
    expect(within(panel).getByText("Active · Healthy")).toBeInTheDocument();
    expect(within(panel).getByText("Active Runs: 1 · Calls: 0")).toBeInTheDocument();
    const closes = () => within(panel).getAllByRole<HTMLButtonElement>("button", { name: "Close this connection" });
    expect(closes().map((button) => button.disabled)).toEqual([false, false]);
    runtime.state.hold = (request) => request.path.startsWith(path);
    fireEvent.click(press === "first" ? closes()[0]! : within(panel).getByRole("button", { name: press }));
    expect(closes().map((button) => button.disabled)).toEqual(singleDisabled);
    expect(within(panel).getByRole("button", { name: /^(Close all|Closing…)$/ })).toBeDisabled();
    expect(within(panel).getByRole("button", { name: "Refresh connection status" }).hasAttribute("disabled")).toBe(refreshDisabled);
    fireEvent.click(closes()[1]!);
    await runtime.answer(path, jsonReply({ connections: [] }));
    expect(runtime.sent.filter((request) => request.path.includes("/close")).map((request) => request.path.split("?")[0])).toEqual([path]);
    expect(within(panel).getByText("There are no persistent connections right now.")).toBeInTheDocument();
  });

  it("sends no connections request for a remote server and shows no panel", async () => {
    const runtime = fakeRuntime([server({ transport: "sse", url: "https://h/sse", command: "" })]);
    render(<McpSettingsPage project={null} canManageGlobal />);
    await selectServer("fake");
    await waitFor(() => expect(saveButton()).toBeEnabled());
    expect(screen.queryByRole("region", { name: "Active stdio connections" })).toBeNull();
    expect(runtime.sent.filter((request) => request.path.includes("/connections"))).toEqual([]);
    expect(screen.getByRole("textbox", { name: "Request headers" })).toBeInTheDocument();
  });

  it.each<[string, string, string | null]>([
    ["an array", "[]", "MCP JSON must be an object containing mcpServers."],
    ["null", "null", "MCP JSON must be an object containing mcpServers."],
    ["broken text", "{", "MCP JSON must be valid JSON."],
    ["an empty object", "{}", null],
  ])("imports %s only when it is an object", async (_, text, message) => {
    const runtime = fakeRuntime([]);
    render(<McpSettingsPage project={null} canManageGlobal />);
    fireEvent.click(await screen.findByRole("tab", { name: "Import JSON" }));
    fireEvent.change(screen.getByRole("textbox", { name: "JSON" }), { target: { value: text } });
    fireEvent.click(screen.getByRole("button", { name: "Save servers" }));
    if (message) {
      expect(await screen.findByRole("alert")).toHaveTextContent(message);
      expect(posts(runtime.sent, "/mcp/servers/import-document")).toEqual([]);
      expect(screen.getByRole("textbox", { name: "JSON" })).toHaveValue(text);
    } else {
      await waitFor(() => expect(screen.getByRole("textbox", { name: "JSON" })).toHaveValue(""));
      expect(jsonBody(posts(runtime.sent, "/mcp/servers/import-document")[0])).toEqual({ scope: "global", document: {} });
    }
  });

  it("replaces the import text with a template", async () => {
    fakeRuntime([]);
    render(<McpSettingsPage project={null} canManageGlobal />);
    fireEvent.click(await screen.findByRole("tab", { name: "Import JSON" }));
    fireEvent.change(screen.getByRole("textbox", { name: "JSON" }), { target: { value: "old text" } });
    fireEvent.click(screen.getByRole("button", { name: "SSE" }));
    expect(JSON.parse((screen.getByRole("textbox", { name: "JSON" }) as HTMLTextAreaElement).value)).toHaveProperty(["mcpServers", "remote-sse", "type"], "sse");
    expect(screen.getByRole("button", { name: "SSE" })).toHaveAttribute("title", "Remote SSE endpoint");
  });

  it("gives the server id a pattern that browsers compile as the input's pattern (with the v flag)", async () => {
    fakeRuntime([]);
    render(<McpSettingsPage project={null} canManageGlobal />);
    const pattern = (await screen.findByRole("textbox", { name: "Server ID" })).getAttribute("pattern")!;
    // As the input does: the whole value must match.
    const matches = new RegExp(`^(?:${pattern})$`, "v");
    expect(["fs", "a-b_c.d", "x".repeat(MAX_SERVER_ID_LENGTH), "-fs", "bad id", "", "x".repeat(MAX_SERVER_ID_LENGTH + 1)].map((value) => matches.test(value))).toEqual([
      true, true, true, false, false, false, false,
    ]);
  });

  it("shows a conversion failure and sends nothing", async () => {
    const runtime = fakeRuntime([]);
    render(<McpSettingsPage project={null} canManageGlobal />);
    fireEvent.change(await screen.findByRole("textbox", { name: "Server ID" }), { target: { value: "fake" } });
    fireEvent.click(screen.getByRole("button", { name: "Add environment variable" }));
    fireEvent.submit(saveButton().closest("form")!);
    expect(await screen.findByRole("alert")).toHaveTextContent("Every environment variable needs a name.");
    expect(posts(runtime.sent, "/mcp/servers")).toEqual([]);
  });

  it("installs a new npm global server with the pending command", async () => {
    const runtime = fakeRuntime([]);
    render(<McpSettingsPage project={null} canManageGlobal />);
    fireEvent.change(await screen.findByRole("textbox", { name: "Server ID" }), { target: { value: "fs" } });
    fireEvent.change(screen.getByRole("combobox", { name: "Command source" }), { target: { value: "npm_global" } });
    fireEvent.change(screen.getByRole("textbox", { name: "npm package" }), { target: { value: " @modelcontextprotocol/server-filesystem " } });
    fireEvent.submit(saveButton().closest("form")!);
    await waitFor(() => expect(posts(runtime.sent, "/mcp/servers/install-npm-global")).toHaveLength(1));
    const body = jsonBody(posts(runtime.sent, "/mcp/servers/install-npm-global")[0]) as Record<string, unknown>;
    expect(body).toMatchObject({ package_name: "@modelcontextprotocol/server-filesystem", server: { command: "npm-global-pending", replace: false } });
    expect(body).not.toHaveProperty("command");
  });
});
