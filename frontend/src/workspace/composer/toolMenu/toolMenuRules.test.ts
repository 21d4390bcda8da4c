import type { McpServer, PermissionPolicy } from "../../../foundation/runtime";
import type { ComposerSession } from "../composerProps";
import { composerSession } from "../testing/composerFixtures";
import { chooseComposerAgent, type AgentChoiceMode } from "./composerAgents";
import { mcpReference, offeredMcpServers, toggleReference } from "./mcpServers";
import { permissionStateLabel, type PermissionStateInput } from "./permissionState";
import { insertSkillCommand } from "./skillCommand";

type AgentStep = [agent: string | null, mode: AgentChoiceMode, checked: boolean];
const agentsOf = (session: ComposerSession) => ({
  selectedAgents: session.selectedAgents,
  selectedAgent: session.selectedAgent,
  agentMode: session.agentMode,
});

describe("chooseComposerAgent", () => {
  it.each<[string, AgentStep[], ReturnType<typeof agentsOf>]>([
    [
      "two delegates, then a third run directly, leaves only the third",
      [["writer", "delegate", true], ["reviewer", "delegate", true], ["editor", "direct", true]],
      { selectedAgents: ["editor"], selectedAgent: "editor", agentMode: "direct" },
    ],
    [
      "delegates keep the order chosen and no duplicate",
      [["writer", "delegate", true], ["reviewer", "delegate", true], ["writer", "delegate", true]],
      { selectedAgents: ["writer", "reviewer"], selectedAgent: "writer", agentMode: "delegate" },
    ],
    [
      "unchecking the last delegate leaves no agent and no mode",
      [["writer", "delegate", true], ["writer", "delegate", false]],
      { selectedAgents: [], selectedAgent: null, agentMode: undefined },
    ],
    [
      "a delegate after a direct agent starts a new list",
      [["writer", "direct", true], ["reviewer", "delegate", true]],
      { selectedAgents: ["reviewer"], selectedAgent: "reviewer", agentMode: "delegate" },
    ],
    [
      "clearing removes the agents and the mode",
      [["writer", "delegate", true], ["reviewer", "delegate", true], [null, "direct", false]],
      { selectedAgents: [], selectedAgent: null, agentMode: undefined },
    ],
  ])("%s", (_, steps, expected) => {
    const session = steps.reduce((current, [agent, mode, checked]) => chooseComposerAgent(current, agent, mode, checked), composerSession());
    expect(agentsOf(session)).toEqual(expected);
  });

  it("reads an old single selectedAgent as the agent in effect when delegating", () => {
    const session = chooseComposerAgent(composerSession({ selectedAgent: "writer", agentMode: "delegate" }), "reviewer", "delegate", true);
    expect(session.selectedAgents).toEqual(["writer", "reviewer"]);
  });
});

describe("insertSkillCommand", () => {
  it.each([
    ["an empty draft", "", "project", "notes", "/skill project/notes\n"],
    ["a draft keeps its text below", "Summarise this", "global", "digest", "/skill global/digest\nSummarise this"],
    ["choosing a skill twice leaves one line", "/skill project/notes\nSummarise", "project", "notes", "/skill project/notes\nSummarise"],
    ["another skill replaces the line", "/skill global/daily-digest-2\n\nBody", "project", "notes", "/skill project/notes\nBody"],
    ["a line without a scope is recognised", "/skill notes text", "global", "digest", "/skill global/digest\ntext"],
    ["a name with capitals is not a skill line", "/skill project/Notes\nBody", "project", "notes", "/skill project/notes\n/skill project/Notes\nBody"],
    ["capitals after a lower-case start keep the line whole", "/skill project/myNotes\nBody", "global", "digest", "/skill global/digest\n/skill project/myNotes\nBody"],
    ["doubled hyphens are not a name", "/skill project/a--b\nBody", "global", "digest", "/skill global/digest\n/skill project/a--b\nBody"],
    ["a skill line later in the draft stays", "Intro\n/skill project/notes\n", "global", "digest", "/skill global/digest\nIntro\n/skill project/notes\n"],
  ])("%s", (_, draft, scope, name, expected) => {
    expect(insertSkillCommand(draft, scope, name)).toBe(expected);
  });
});

const server = (fields: Partial<McpServer>): McpServer =>
  ({ scope: "project", server_id: "docs", transport: "stdio", status: "ready", enabled: true, trusted: true, ...fields }) as McpServer;

describe("the MCP servers offered", () => {
  it.each([
    ["ready, enabled and trusted", server({}), true],
    ["ready but not trusted", server({ trusted: false }), false],
    ["ready without a trust flag", server({ trusted: undefined }), false],
    ["disabled", server({ enabled: false }), false],
    ["not ready", server({ status: "error" }), false],
  ])("%s: offered %s", (_, candidate, offered) => {
    expect(offeredMcpServers([candidate])).toEqual(offered ? [candidate] : []);
  });

  it("toggles the reference at the end of the list", () => {
    const reference = mcpReference(server({ scope: "global", server_id: "search" }));
    expect(reference).toBe("mcp:global:search");
    expect(toggleReference(["mcp:project:docs"], reference)).toEqual(["mcp:project:docs", "mcp:global:search"]);
    expect(toggleReference(["mcp:global:search", "mcp:project:docs"], reference)).toEqual(["mcp:project:docs"]);
  });
});

const controlled: PermissionPolicy = { execution_backend: "local_shell", filesystem_read: "interrupt", filesystem_write: "interrupt", execute: "interrupt" };
const fullAccess: PermissionPolicy = { execution_backend: "local_shell", filesystem_read: "allow", filesystem_write: "allow", execute: "allow" };
const custom: PermissionPolicy = { ...fullAccess, execute: "deny" };

describe("the permission state label", () => {
  it.each<[string, PermissionStateInput, string]>([
    ["no project", { hasProject: false, loading: false, policy: fullAccess, error: null }, "chat.noProject"],
    ["loading, even with a policy", { hasProject: true, loading: true, policy: fullAccess, error: null }, "chat.loadingPermission"],
    ["neither policy nor error", { hasProject: true, loading: false, policy: null, error: null }, "chat.loadingPermission"],
    ["controlled", { hasProject: true, loading: false, policy: controlled, error: null }, "settings.permissionControlled"],
    ["full access", { hasProject: true, loading: false, policy: fullAccess, error: null }, "settings.permissionFullAccess"],
    ["a policy of no preset", { hasProject: true, loading: false, policy: custom, error: null }, "chat.custom"],
    ["a local shell policy whose tasks differ", { hasProject: true, loading: false, policy: { ...controlled, task: "allow" }, error: null }, "chat.custom"],
    ["a failed read without a policy", { hasProject: true, loading: false, policy: null, error: "failed" }, "chat.permissionUnavailable"],
  ])("%s", (_, input, key) => {
    expect(permissionStateLabel(input)).toBe(key);
  });
});
