import { fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { jsonReply } from "../../foundation/runtime/testing/fetchStub";
import { agent, bodies, editor } from "../extensions/testing/extensionTesting";
import { heldFetch, project } from "../schedules/testing/scheduleTesting";
import { AgentsSettingsPage } from "./AgentsSettingsPage";
import { expectedAgentName } from "./useAgentsPage";

const atlas = project("p1", "Atlas");
const catalog = (global_agents: ReturnType<typeof agent>[], more: Record<string, unknown> = {}) =>
  jsonReply({ effective_agents: [], global_agents, project_agents: [], distribution_agents: [], ...more });
const failure = (detail: string, status = 500) => jsonReply({ detail }, status);
const saveButton = () => screen.getByRole("button", { name: "Save Agent" });
const listItem = (name: string) => screen.getByRole("button", { name: new RegExp(`^${name}`) });
const errorLine = () => document.querySelector(".agent-settings-page > .form-error")?.textContent ?? null;
const submit = () => within(document.querySelector<HTMLElement>(".skill-install-form")!).getByRole("button", { name: "Install Agent" });
const generalPurpose = () => screen.getByRole("switch", { name: "Enable the default general-purpose subagent" });

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

async function openPage(agents: ReturnType<typeof agent>[], more: Record<string, unknown> = {}, enabled = false) {
  const fetch = heldFetch();
  render(<AgentsSettingsPage project={atlas} canManageGlobal />);
  await fetch.answerAt("/agents?project_id=p1", catalog(agents, more));
  await fetch.answerAt("/application-settings", jsonReply({ enable_general_purpose_subagent: enabled }));
  return fetch;
}

describe("expectedAgentName", () => {
  it.each([
    ["local", "C:\\Agents\\writer\\", "", "", "writer"],
    ["local", "  ~/agents/writer/  ", "", "", "writer"],
    ["local", "writer", "", "", "writer"],
    ["local", " / ", "", "", ""],
    ["git", "", "https://host/org/writer.git", "", "writer"],
    ["git", "", "https://host/org/writer/", "", "writer"],
    ["git", "", "https://host/org/writer.git", " agents/my-agent ", "agents/my-agent"],
  ] as const)("%s %s %s %s → %s", (method, localPath, repositoryUrl, subdirectory, name) => {
    expect(expectedAgentName({ method, localPath, repositoryUrl, subdirectory })).toBe(name);
  });
});

describe("the editor after a selection change", () => {
  it("is empty with Save disabled until the new agent's own text arrives", async () => {
    const { answerAt } = await openPage([agent("alpha"), agent("beta")]);
    fireEvent.click(listItem("alpha"));
    await answerAt("/agents/global/alpha", jsonReply({ content: "# Alpha" }));
    expect(saveButton()).toBeEnabled();
    fireEvent.change(editor(), { target: { value: "# Alpha, edited" } });
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    fireEvent.click(listItem("beta"));
    expect(confirm).toHaveBeenCalledWith("Discard your unsaved changes?");
    expect(editor()).toHaveValue("");
    expect(saveButton()).toBeDisabled();
    await answerAt("/agents/global/beta", jsonReply({ content: "# Beta" }));
    expect(editor()).toHaveValue("# Beta");
    expect(saveButton()).toBeEnabled();
  });

  it("stays empty and unsavable after a failed load, with the message", async () => {
    const { answerAt } = await openPage([agent("alpha"), agent("beta")]);
    fireEvent.click(listItem("alpha"));
    await answerAt("/agents/global/alpha", jsonReply({ content: "# Alpha" }));
    fireEvent.click(listItem("beta"));
    await answerAt("/agents/global/beta", failure("AGENT.md is unreadable"));
    expect(editor()).toHaveValue("");
    expect(saveButton()).toBeDisabled();
    expect(errorLine()).toBe("AGENT.md is unreadable");
  });

  it("drops a reply for an agent no longer selected, and one that arrives after a scope change", async () => {
    const { answerAt, sent } = await openPage([agent("alpha"), agent("beta")]);
    fireEvent.click(listItem("alpha"));
    fireEvent.click(listItem("beta"));
    await answerAt("/agents/global/alpha", jsonReply({ content: "# Alpha, late" }));
    expect(editor()).toHaveValue("");
    await answerAt("/agents/global/beta", jsonReply({ content: "# Beta" }));
    fireEvent.click(saveButton());
    await answerAt("/agents/global/beta", jsonReply({ scope: "global", name: "beta" }));
    expect(bodies(sent, "PUT", "/agents/global/beta")).toEqual([{ content: "# Beta" }]);

    fireEvent.click(listItem("alpha"));
    fireEvent.click(screen.getByRole("tab", { name: "Built-in" }));
    await answerAt("/agents/global/alpha", jsonReply({ content: "# Alpha, late" }));
    expect(screen.getByText("Select an Agent to inspect its manifest.")).toBeInTheDocument();
    expect(screen.queryByRole("textbox")).toBeNull();
  });
});

describe("installing", () => {
  it("asks before any request when the folder names a listed agent, and confirming sends replace", async () => {
    const { answerAt, sent } = await openPage([agent("writer")]);
    fireEvent.change(screen.getByLabelText("Agent directory"), { target: { value: "C:\\Agents\\writer\\" } });
    fireEvent.click(submit());
    const dialog = screen.getByRole("alertdialog", { name: "Replace the installed Agent?" });
    expect(dialog.querySelector(".eyebrow")).toHaveTextContent("Agents");
    expect(sent.filter((request) => request.method === "POST")).toEqual([]);
    fireEvent.click(within(dialog).getByRole("button", { name: "Replace and install" }));
    await answerAt("/agents/install/local", jsonReply(agent("writer", { version: "2.0.0" })));
    await answerAt("/agents?project_id=p1", catalog([agent("writer", { version: "2.0.0" })]));
    await answerAt("/agents/global/writer", jsonReply({ content: "# Writer" }));
    expect(bodies(sent, "POST", "/agents/install/local")).toEqual([{ scope: "global", source_path: "C:\\Agents\\writer\\", replace: true }]);
    expect(editor()).toHaveValue("# Writer");
    expect(screen.getByText("Version: 2.0.0")).toBeInTheDocument();
  });

  it("refuses a repository address that is not https without a request", async () => {
    const { sent } = await openPage([]);
    fireEvent.click(screen.getByRole("tab", { name: "Git repository" }));
    fireEvent.change(screen.getByLabelText("Repository URL"), { target: { value: "ext::sh -c touch% /tmp/x" } });
    fireEvent.click(submit());
    expect(errorLine()).toBe("Enter an https:// Git repository address.");
    expect(sent.filter((request) => request.method === "POST")).toEqual([]);
  });
});

describe("the general-purpose switch", () => {
  it.each([
    ["takes the saved value", jsonReply({ enable_general_purpose_subagent: true }), "true", null],
    ["returns to the old position on a failure", failure("Settings are locked"), "false", "Settings are locked"],
  ])("%s", async (_case, reply, checked, message) => {
    const { answerAt, sent } = await openPage([]);
    expect(generalPurpose()).toHaveAttribute("aria-checked", "false");
    fireEvent.click(generalPurpose());
    expect(generalPurpose()).toHaveAttribute("aria-checked", "true");
    expect(generalPurpose()).toBeDisabled();
    await answerAt("/application-settings", reply);
    expect(generalPurpose()).toHaveAttribute("aria-checked", checked);
    expect(errorLine()).toBe(message);
    expect(bodies(sent, "PUT", "/application-settings")).toEqual([{ enable_general_purpose_subagent: true }]);
  });

  it.each([
    ["its value", jsonReply({ enable_general_purpose_subagent: false })],
    ["its failure", failure("Settings are unreadable")],
  ])("keeps a click that the start-up read answers after, dropping %s", async (_case, startupAnswer) => {
    const fetch = heldFetch();
    render(<AgentsSettingsPage project={atlas} canManageGlobal />);
    await fetch.answerAt("/agents?project_id=p1", catalog([]));
    fireEvent.click(generalPurpose());
    // The start-up read and the click's save both wait; the save is answered first.
    await vi.waitFor(() => expect(fetch.held.map((entry) => entry.request.method)).toEqual(["GET", "PUT"]));
    await fetch.answerAt("/application-settings", jsonReply({ enable_general_purpose_subagent: true }), "last");
    expect(generalPurpose()).toHaveAttribute("aria-checked", "true");
    await fetch.answerAt("/application-settings", startupAnswer);
    expect(generalPurpose()).toHaveAttribute("aria-checked", "true");
    expect(errorLine()).toBeNull();
  });
});

describe("the list and detail", () => {
  it("labels overriding scopes, shows the built-in agent read-only, and counts one resource in the plural", async () => {
    const builtIn = agent("general-purpose", { scope: "distribution", source: "built-in", overridden_by: "global", effective: false });
    const { answerAt } = await openPage([agent("general-purpose", { overrides: "distribution", overridden_by: "project", effective: false })], {
      distribution_agents: [builtIn],
    });
    expect(within(listItem("general-purpose")).getByText("overrides Built-in")).toBeInTheDocument();
    expect(within(listItem("general-purpose")).getByText("overridden by Project: Atlas")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("tab", { name: "Built-in" }));
    expect(screen.queryByRole("button", { name: "Install Agent" })).toBeNull();
    fireEvent.click(listItem("general-purpose"));
    await answerAt("/agents/distribution/general-purpose", jsonReply({ content: "# General" }));
    expect(editor()).toHaveAttribute("readonly");
    expect(screen.queryByRole("button", { name: "Save Agent" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Delete Agent" })).toBeNull();
    expect([...document.querySelector(".skill-metadata")!.children].map((chip) => chip.textContent)).toEqual([
      "Version: 1.0.0",
      "1 resources",
      "0123456789ab",
    ]);
  });
});
