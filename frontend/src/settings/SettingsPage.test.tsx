import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type ContextSettings, type PermissionPolicy, type Project, RuntimeClient } from "../foundation/runtime";
import type { SettingsSection } from "./frame/settingsSections";
import { catalogOf, storedProfile } from "./models/testProfiles";
import { SettingsPage, type SettingsPageProps } from "./SettingsPage";

function props(overrides: Partial<SettingsPageProps> = {}): SettingsPageProps {
  return {
    onSectionChange: vi.fn(),
    profiles: [],
    catalogs: new Map(),
    project: null,
    theme: "dark",
    resolvedTheme: "dark",
    accent: "teal",
    chatDensity: "standard",
    webCapabilityDefaults: { webSearchEnabled: true, webResearchEnabled: false },
    startupUpdate: null,
    onClose: vi.fn(),
    onThemeChange: vi.fn(),
    onAccentChange: vi.fn(),
    onChatDensityChange: vi.fn(),
    onWebCapabilityDefaultsChange: vi.fn(),
    onSaved: vi.fn(async () => {}),
    onModelCapabilitySaved: vi.fn(),
    onPermissionSaved: vi.fn(),
    onOpenConversation: vi.fn(),
    ...overrides,
  };
}

const projectRecord: Project = {
  id: "atlas",
  canonical_path: "/home/me/atlas",
  display_name: "Atlas",
  trust_state: "trusted",
  archived: false,
  removed: false,
};
const localShell = (decision: "allow" | "interrupt"): PermissionPolicy => ({
  execution_backend: "local_shell",
  filesystem_read: decision,
  filesystem_write: decision,
  execute: decision,
});

const navigation = () => screen.getByRole("navigation", { name: "Settings sections" });
const go = (label: string) => userEvent.click(screen.getByRole("button", { name: label }));
const content = () => screen.getByRole("region", { name: "SETTINGS" });
const currentLabel = () => navigation().querySelector("[aria-current=page]")?.textContent;

beforeEach(() => {
  vi.spyOn(RuntimeClient, "contextSettings").mockResolvedValue({ auto_compact_threshold: 0.85 });
  vi.spyOn(RuntimeClient, "environmentSettings").mockResolvedValue({ variables: [] });
});
afterEach(() => vi.restoreAllMocks());

// The whole page renders in each test; a loaded machine needs more than the default five seconds.
describe("the settings page frame", () => {
  it("starts at the models, reports every choice and resets the scroll before paint", async () => {
    const onSectionChange = vi.fn();
    render(<SettingsPage {...props({ onSectionChange })} />);
    expect(currentLabel()).toBe("Model configurations");
    content().scrollTop = 300;
    await go("MCP servers");
    expect(currentLabel()).toBe("MCP servers");
    expect(content().scrollTop).toBe(0);
    await go("MCP servers");
    expect(onSectionChange.mock.calls).toEqual([["mcp"], ["mcp"]]);
  });

  it("opens at the given section and keeps it when the prop changes later", () => {
    const { rerender } = render(<SettingsPage {...props({ initialSection: "environment" })} />);
    expect(currentLabel()).toBe("Environment");
    rerender(<SettingsPage {...props({ initialSection: "skills" })} />);
    expect(currentLabel()).toBe("Environment");
  });

  it("shows the appearance section for an id the table does not name", () => {
    render(<SettingsPage {...props({ initialSection: "account" as SettingsSection })} />);
    expect(content().querySelector(".appearance-page")).not.toBeNull();
    expect(currentLabel()).toBeUndefined();
  });

  it.each([
    [null, 0],
    [{ available: false, version: null, currentVersion: "0.2.78", body: null }, 0],
    [{ available: true, version: "0.2.79", currentVersion: "0.2.78", body: null }, 1],
  ])("marks the updates entry for the start-up result %j", (startupUpdate, dots) => {
    render(<SettingsPage {...props({ startupUpdate })} />);
    const updates = screen.getByRole("button", { name: /^Updates/ });
    expect(updates.querySelectorAll(".settings-nav-update-dot[role=status]")).toHaveLength(dots);
  });

  it("closes only through the back button", async () => {
    const onClose = vi.fn();
    render(<SettingsPage {...props({ onClose })} />);
    await userEvent.keyboard("{Escape}");
    expect(onClose).not.toHaveBeenCalled();
    await go("Back to app");
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("keeps a built-in section's state across a switch, but not across closing the page", async () => {
    const first = render(<SettingsPage {...props({ initialSection: "environment" })} />);
    const name = () => screen.getByRole("textbox", { name: "Variable name" });
    await waitFor(() => expect(name()).toBeEnabled());
    await userEvent.type(name(), "MCP_TOKEN");
    await go("Appearance");
    await go("Environment");
    await waitFor(() => expect(name()).toBeEnabled());
    expect(name()).toHaveValue("MCP_TOKEN");
    first.unmount();

    render(<SettingsPage {...props({ initialSection: "environment" })} />);
    expect(name()).toHaveValue("");
  });

  it("reads the default profile's catalog at opening whatever section is shown, and keeps its unsaved edits", async () => {
    const profileModels = vi.spyOn(RuntimeClient, "profileModels").mockResolvedValue(catalogOf(["chat-large", "chat-small"]));
    const profiles = [storedProfile({ id: "p1", is_default: false }), storedProfile({ id: "p2", name: "Default gateway", is_default: true })];
    render(<SettingsPage {...props({ initialSection: "context", profiles })} />);
    await waitFor(() => expect(profileModels).toHaveBeenCalledWith("p2"));
    expect(profileModels).toHaveBeenCalledOnce();

    await go("Model configurations");
    const name = () => screen.getByRole("textbox", { name: "Connection name" });
    expect(name()).toHaveValue("Default gateway");
    await userEvent.clear(name());
    await userEvent.type(name(), "Renamed");
    await go("Context");
    await go("Model configurations");
    expect(name()).toHaveValue("Renamed");
    expect(screen.getByRole("combobox", { name: "Model list (selected model is the default)" })).toHaveValue("chat-large");
  });

  it("mounts a separate page afresh each time it becomes current", async () => {
    render(<SettingsPage {...props({ initialSection: "skills" })} />);
    const skills = content().firstElementChild;
    await go("Agents");
    expect(skills).not.toBeInTheDocument();
    await go("Skills");
    expect(content().firstElementChild).not.toBe(skills);
  });

  it("drops a reply that arrives after its visit ended, and reads again on the next entry", async () => {
    const replies: ((settings: ContextSettings) => void)[] = [];
    const read = vi
      .spyOn(RuntimeClient, "contextSettings")
      .mockImplementation(() => new Promise((resolve) => replies.push(resolve)));
    render(<SettingsPage {...props({ initialSection: "context" })} />);
    const threshold = () => screen.getByRole("spinbutton", { name: "Auto compact threshold (%)" });
    expect(threshold()).toHaveValue(85);
    await go("Environment");
    await act(async () => replies[0]!({ auto_compact_threshold: 0.42 }));
    await go("Context");
    expect(read).toHaveBeenCalledTimes(2);
    expect(threshold()).toHaveValue(85);
    await act(async () => replies[1]!({ auto_compact_threshold: 0.6 }));
    expect(threshold()).toHaveValue(60);
  });

  it("drops a permission policy read for a project that is no longer open", async () => {
    const replies = new Map<string, (policy: PermissionPolicy) => void>();
    vi.spyOn(RuntimeClient, "projectPermissionPolicy").mockImplementation(
      (projectId) => new Promise((resolve) => replies.set(projectId, resolve)),
    );
    const project = (id: string) => ({ ...projectRecord, id, display_name: id });
    const { rerender } = render(<SettingsPage {...props({ initialSection: "permissions", project: project("atlas") })} />);
    rerender(<SettingsPage {...props({ initialSection: "permissions", project: project("borealis") })} />);
    await act(async () => replies.get("borealis")!(localShell("interrupt")));
    await act(async () => replies.get("atlas")!(localShell("allow")));
    expect(screen.getByRole("radio", { checked: true })).toHaveAccessibleName(/^Controlled access/);
  });

  it("asks before closing over a typed variable, which outlives a change of section, and closes at once without one", async () => {
    const onClose = vi.fn();
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    render(<SettingsPage {...props({ initialSection: "environment", onClose })} />);
    // The form takes input once the section's list has loaded.
    const field = await screen.findByRole("textbox", { name: "Variable name" });
    await waitFor(() => expect(field).toBeEnabled());
    await userEvent.type(field, "API_TOKEN");
    await go("Context");
    await go("Environment");
    expect(confirm).not.toHaveBeenCalled();
    expect(screen.getByRole("textbox", { name: "Variable name" })).toHaveValue("API_TOKEN");

    await go("Back to app");
    expect(confirm).toHaveBeenCalledWith("Discard your unsaved changes?");
    expect(onClose).not.toHaveBeenCalled();
    confirm.mockReturnValue(true);
    await go("Back to app");
    expect(onClose).toHaveBeenCalledTimes(1);

    await userEvent.clear(screen.getByRole("textbox", { name: "Variable name" }));
    confirm.mockClear();
    await go("Back to app");
    expect(confirm).not.toHaveBeenCalled();
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
