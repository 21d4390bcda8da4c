import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createRef } from "react";
import { RuntimeClient, type McpServer, type PermissionPolicy, type Project } from "../../../foundation/runtime";
import { deferred, type Deferred } from "../../../foundation/testing/deferred";
import { composerSession } from "../testing/composerFixtures";
import { ComposerToolMenu, type ComposerToolMenuProps } from "./ComposerToolMenu";

vi.mock("../../../foundation/runtime", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../../foundation/runtime")>()),
  RuntimeClient: {
    conversationPermissionPolicy: vi.fn(),
    saveConversationPermissionPreset: vi.fn(),
    availableMcpServers: vi.fn(),
    availableAgents: vi.fn(),
    availableSkills: vi.fn(),
  },
}));

const client = vi.mocked(RuntimeClient);
const controlled: PermissionPolicy = { execution_backend: "local_shell", filesystem_read: "interrupt", filesystem_write: "interrupt", execute: "interrupt" };
const fullAccess: PermissionPolicy = { execution_backend: "local_shell", filesystem_read: "allow", filesystem_write: "allow", execute: "allow" };
const project = { id: "p1", name: "Atlas" } as unknown as Project;

let reads: { conversationId: string; signal: AbortSignal; answer: Deferred<PermissionPolicy> }[];

function props(fields: Partial<ComposerToolMenuProps> = {}): ComposerToolMenuProps {
  return {
    conversationId: "c1",
    project,
    archived: false,
    projectPolicyVersion: 0,
    submissionId: 0,
    sessionState: composerSession(),
    onSessionStateChange: vi.fn(),
    imageInputRef: createRef<HTMLInputElement>(),
    attachmentUploadCount: 0,
    attachmentLimitReached: false,
    onImageFiles: vi.fn(),
    onFocusDraft: vi.fn(),
    ...fields,
  };
}

function renderMenu(fields: Partial<ComposerToolMenuProps> = {}) {
  const view = render(<ComposerToolMenu {...props(fields)} />);
  return { ...view, update: (more: Partial<ComposerToolMenuProps>) => view.rerender(<ComposerToolMenu {...props({ ...fields, ...more })} />) };
}

const permissionButton = () => screen.getByRole("button", { name: /^This chat's tool permission/ });
const answerRead = (index: number, policy: PermissionPolicy) => act(async () => reads[index]!.answer.resolve(policy));
const failRead = (index: number) => act(async () => reads[index]!.answer.reject(new Error("down")));
let user: ReturnType<typeof userEvent.setup>;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] });
  user = userEvent.setup({ delay: null });
  reads = [];
  for (const mock of Object.values(client)) mock.mockReset();
  client.conversationPermissionPolicy.mockImplementation((conversationId: string, signal?: AbortSignal) => {
    const answer = deferred<PermissionPolicy>();
    reads.push({ conversationId, signal: signal!, answer });
    return answer.promise;
  });
});
afterEach(() => vi.useRealTimers());

describe("the tool permission", () => {
  it("drops the late answer of a superseded read and aborts it", async () => {
    const { update } = renderMenu();
    update({ conversationId: "c2" });
    expect(reads.map((read) => read.conversationId)).toEqual(["c1", "c2"]);
    expect(reads[0]!.signal.aborted).toBe(true);
    await answerRead(1, controlled);
    await answerRead(0, fullAccess);
    expect(permissionButton().getAttribute("aria-label")).toBe("This chat's tool permission: Controlled access");
    expect(permissionButton().classList.contains("full-access")).toBe(false);
  });

  it("reads again on opening and keeps the previous policy when that read fails", async () => {
    renderMenu();
    await answerRead(0, controlled);
    await user.click(permissionButton());
    expect(reads).toHaveLength(2);
    expect(permissionButton().getAttribute("aria-busy")).toBe("true");
    await failRead(1);
    const menu = screen.getByRole("menu", { name: "This chat's tool permissions" });
    expect(within(menu).getByRole("alert").textContent).toBe("Unable to load the current project policy.");
    expect(within(menu).getByRole("menuitemradio", { name: /^Controlled access/ }).getAttribute("aria-checked")).toBe("true");
    expect(permissionButton().getAttribute("aria-label")).toBe("This chat's tool permission: Controlled access");
  });

  it("clears the read failure once a later read succeeds", async () => {
    renderMenu();
    await failRead(0);
    await user.click(permissionButton());
    expect(screen.getByRole("alert").textContent).toBe("Unable to load the current project policy.");
    await answerRead(1, controlled);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("menuitemradio", { name: /^Controlled access/ }).getAttribute("aria-checked")).toBe("true");
  });

  it("focuses the first preset once the read on opening from the keyboard has ended", async () => {
    renderMenu();
    await answerRead(0, controlled);
    act(() => permissionButton().focus());
    await user.keyboard("{Enter}");
    const first = screen.getByRole("menuitemradio", { name: /^Controlled access/ });
    act(() => vi.runOnlyPendingTimers());
    // The items wait for the read.
    expect(document.activeElement).toBe(permissionButton());
    await answerRead(1, controlled);
    act(() => vi.runOnlyPendingTimers());
    expect(document.activeElement).toBe(first);
    await user.keyboard("{ArrowDown}");
    act(() => vi.runOnlyPendingTimers());
    expect(document.activeElement).toBe(screen.getByRole("menuitemradio", { name: /^Full access/ }));
  });

  it("reads again when the permission counter changes, without opening the menu", async () => {
    const { update } = renderMenu();
    await answerRead(0, controlled);
    update({ projectPolicyVersion: 1 });
    expect(permissionButton().getAttribute("aria-label")).toBe("This chat's tool permission: Loading permission...");
    await answerRead(1, fullAccess);
    expect(permissionButton().getAttribute("aria-label")).toBe("This chat's tool permission: Full access");
    expect(permissionButton().classList.contains("full-access")).toBe(true);
  });

  it("keeps the previous policy after a failed save and shows the runtime's message; a save closes the menu", async () => {
    renderMenu();
    await answerRead(0, controlled);
    await user.click(permissionButton());
    await answerRead(1, controlled);
    const save = deferred<PermissionPolicy>();
    client.saveConversationPermissionPreset.mockReturnValueOnce(save.promise);
    await user.click(screen.getByRole("menuitemradio", { name: /^Full access/ }));
    // A second choice while the save runs is ignored.
    await user.click(screen.getByRole("menuitemradio", { name: /^Full access/ }));
    expect(client.saveConversationPermissionPreset).toHaveBeenCalledTimes(1);
    expect(client.saveConversationPermissionPreset).toHaveBeenCalledWith("c1", "full_access");
    await act(async () => save.reject(new Error("The policy store is read-only")));
    expect(screen.getByRole("alert").textContent).toBe("The policy store is read-only");
    // The menu stayed open and read the policy again.
    expect(reads).toHaveLength(3);
    await answerRead(2, controlled);
    expect(screen.getByRole("alert").textContent).toBe("The policy store is read-only");
    expect(permissionButton().getAttribute("aria-label")).toBe("This chat's tool permission: Controlled access");

    client.saveConversationPermissionPreset.mockResolvedValueOnce(fullAccess);
    await user.click(screen.getByRole("menuitemradio", { name: /^Full access/ }));
    // The save's answer renders after the click's own work has ended.
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
    expect(permissionButton().getAttribute("aria-label")).toBe("This chat's tool permission: Full access");
    expect(reads).toHaveLength(3);
  });

  it("says no project without one", async () => {
    renderMenu({ project: null });
    await answerRead(0, controlled);
    expect(permissionButton().getAttribute("aria-label")).toBe("This chat's tool permission: No project");
  });
});

describe("the MCP menu", () => {
  const ready = { scope: "project", server_id: "docs", transport: "stdio", status: "ready", enabled: true, trusted: true } as McpServer;

  it("closes when a message is sent, and lists only usable servers", async () => {
    client.availableMcpServers.mockResolvedValue({ servers: [ready, { ...ready, server_id: "shady", trusted: false }] });
    const { update } = renderMenu();
    const mcpButton = () => screen.getByRole("button", { name: "Select trusted MCP servers" });
    expect(mcpButton()).toHaveProperty("disabled", true);
    await answerRead(0, controlled);
    await user.click(mcpButton());
    const menu = await screen.findByRole("menu", { name: "Trusted MCP servers" });
    // The menu opens while the servers are still being read.
    expect((await within(menu).findAllByRole("menuitemcheckbox")).map((item) => item.textContent)).toEqual(["docsstdioProject"]);
    update({ submissionId: 1 });
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("opening one menu closes another, and Escape closes it", async () => {
    renderMenu();
    await answerRead(0, controlled);
    await user.click(screen.getByRole("button", { name: /^Network capability: Off/ }));
    expect(screen.getByRole("menu", { name: "Network capabilities" })).toBeTruthy();
    client.availableSkills.mockResolvedValue({ effective_skills: [], global_skills: [], project_skills: [] });
    await user.click(screen.getByRole("button", { name: "Select an installed Skill" }));
    expect(screen.queryByRole("menu", { name: "Network capabilities" })).toBeNull();
    expect(await screen.findByText("No installed Skills for this project.")).toBeTruthy();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

describe("the agent menu", () => {
  it("is a group of form controls whose clear button is a plain button, since items belong in menus only", async () => {
    client.availableAgents.mockResolvedValue({ effective_agents: [{ name: "reviewer", scope: "global", description: "Reviews" }] } as never);
    renderMenu({ sessionState: composerSession({ selectedAgent: "reviewer" }) });
    await answerRead(0, controlled);
    await user.click(screen.getByRole("button", { name: /^Select Agent/ }));
    const group = await screen.findByRole("group", { name: "Agents" });
    await within(group).findByRole("radio");
    expect(within(group).getByRole("button", { name: "Clear Agent" })).toBeTruthy();
    expect(within(group).queryAllByRole("menuitem")).toEqual([]);
  });
});
