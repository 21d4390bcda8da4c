import { fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { jsonReply } from "../../foundation/runtime/testing/fetchStub";
import { heldFetch, project } from "../schedules/testing/scheduleTesting";
import { bodies, editor, skill } from "../extensions/testing/extensionTesting";
import { SkillsSettingsPage } from "./SkillsSettingsPage";

const atlas = project("p1", "Atlas");
const catalog = (...global_skills: ReturnType<typeof skill>[]) => jsonReply({ effective_skills: [], global_skills, project_skills: [] });
const failure = (detail: string, status = 500) => jsonReply({ detail }, status);
const saveButton = () => screen.getByRole("button", { name: "Save Skill" });
const listItem = (name: string) => screen.getByRole("button", { name: new RegExp(`^${name}`) });
const errorLine = () => document.querySelector(".skill-settings-page > .form-error")?.textContent ?? null;

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

async function openPage(...skills: ReturnType<typeof skill>[]) {
  const fetch = heldFetch();
  const view = render(<SkillsSettingsPage project={atlas} canManageGlobal />);
  await fetch.answerAt("/skills?project_id=p1", catalog(...skills));
  return { ...fetch, rerender: view.rerender };
}

describe("the editor after a selection change", () => {
  it("is empty with Save disabled until the new skill's own text arrives", async () => {
    const { answerAt } = await openPage(skill("alpha"), skill("beta"));
    fireEvent.click(listItem("alpha"));
    await answerAt("/skills/global/alpha", jsonReply({ content: "# Alpha" }));
    expect(editor()).toHaveValue("# Alpha");
    expect(saveButton()).toBeEnabled();

    fireEvent.change(editor(), { target: { value: "# Alpha, edited" } });
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    fireEvent.click(listItem("beta"));
    expect(confirm).toHaveBeenCalledWith("Discard your unsaved changes?");
    expect(editor()).toHaveValue("");
    expect(saveButton()).toBeDisabled();
    await answerAt("/skills/global/beta", jsonReply({ content: "# Beta" }));
    expect(editor()).toHaveValue("# Beta");
    expect(saveButton()).toBeEnabled();
  });

  it("stays empty and unsavable after a failed load, with the message in the error line", async () => {
    const { answerAt } = await openPage(skill("alpha"), skill("beta"));
    fireEvent.click(listItem("alpha"));
    await answerAt("/skills/global/alpha", jsonReply({ content: "# Alpha" }));
    fireEvent.click(listItem("beta"));
    await answerAt("/skills/global/beta", failure("Skill folder is unreadable"));
    expect(editor()).toHaveValue("");
    expect(saveButton()).toBeDisabled();
    expect(errorLine()).toBe("Skill folder is unreadable");
  });

  it("never shows a reply for an older selection, also when the same item is clicked again", async () => {
    const { answerAt, sent } = await openPage(skill("alpha"), skill("beta"));
    fireEvent.click(listItem("alpha"));
    fireEvent.click(listItem("beta"));
    await answerAt("/skills/global/alpha", jsonReply({ content: "# Alpha, late" }));
    expect(editor()).toHaveValue("");
    expect(saveButton()).toBeDisabled();
    fireEvent.click(listItem("beta"));
    await answerAt("/skills/global/beta", jsonReply({ content: "# Beta, first read" }));
    expect(editor()).toHaveValue("");
    await answerAt("/skills/global/beta", jsonReply({ content: "# Beta" }));
    expect(editor()).toHaveValue("# Beta");

    fireEvent.click(saveButton());
    await answerAt("/skills/global/beta", jsonReply({ scope: "global", name: "beta" }));
    expect(bodies(sent, "PUT", "/skills/global/beta")).toEqual([{ content: "# Beta" }]);
  });
});

describe("installing", () => {
  const typeInto = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
  const chooseMethod = (name: string) => fireEvent.click(within(screen.getByRole("tablist", { name: "Install method" })).getByRole("tab", { name }));
  const install = () => fireEvent.click(screen.getByRole("button", { name: "Install Skill" }));

  it.each([
    ["git", "git@github.com:org/skill-repo.git", "Repository URL", "Enter an https:// Git repository address."],
    ["git", "http://github.com/org/skill-repo.git", "Repository URL", "Enter an https:// Git repository address."],
    ["link", "https://github.com/org/repo/blob/main/x", "Tree link", "Enter a GitHub or Gitee Skill tree link."],
  ])("refuses on the %s method %s without a request", async (method, value, label, message) => {
    const { sent } = await openPage();
    chooseMethod(method === "git" ? "Git repository" : "Tree link");
    typeInto(label, value);
    install();
    expect(errorLine()).toBe(message);
    expect(sent.filter((request) => request.method === "POST")).toEqual([]);
  });

  it("asks once on a taken name, repeats with replace, and shows a second refusal as an error", async () => {
    const { answerAt, sent } = await openPage(skill("alpha"));
    chooseMethod("Tree link");
    typeInto("Tree link", "https://github.com/org/repo/tree/main");
    install();
    await answerAt("/skills/install/git", failure("Skill 'repo' ALREADY EXISTS in global", 409));
    const dialog = screen.getByRole("alertdialog", { name: "Replace the installed Skill?" });
    expect(dialog.querySelector(".eyebrow")).toHaveTextContent("Skills");
    expect(errorLine()).toBeNull();
    fireEvent.click(within(dialog).getByRole("button", { name: "Replace and install" }));
    await answerAt("/skills/install/git", failure("Skill 'repo' already exists in global", 409));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(errorLine()).toBe("Skill 'repo' already exists in global");
    expect(bodies(sent, "POST", "/skills/install/git")).toEqual([
      { scope: "global", url: "https://github.com/org/repo.git", ref: "main" },
      { scope: "global", url: "https://github.com/org/repo.git", ref: "main", replace: true },
    ]);
  });

  it("selects the installed skill only when the catalog reload applied, and clears the folder either way", async () => {
    const { answerAt, rerender } = await openPage();
    typeInto("Skill directory", "/tmp/alpha");
    install();
    await answerAt("/skills/install/local", jsonReply({ scope: "global", name: "alpha" }));
    // Another project's load overtakes the reload of the install.
    rerender(<SkillsSettingsPage project={project("p2", "Borealis")} canManageGlobal />);
    await answerAt("/skills?project_id=p1", catalog(skill("alpha")));
    await answerAt("/skills?project_id=p2", catalog(skill("alpha")));
    expect(screen.getByLabelText("Skill directory")).toHaveValue("");
    expect(screen.queryByRole("textbox", { name: "SKILL.md content" })).toBeNull();
    expect(screen.getByRole("heading", { name: "Add a Skill to Global Skills" })).toBeInTheDocument();

    typeInto("Skill directory", "/tmp/beta");
    install();
    await answerAt("/skills/install/local", jsonReply({ scope: "global", name: "beta" }));
    await answerAt("/skills?project_id=p2", catalog(skill("alpha"), skill("beta")));
    await answerAt("/skills/global/beta", jsonReply({ content: "# Beta" }));
    expect(screen.getByRole("heading", { name: "beta" })).toBeInTheDocument();
    expect(editor()).toHaveValue("# Beta");
  });
});

describe("the directory field", () => {
  it.each([
    ["a chosen folder replaces the text", { path: "/home/me/skills/alpha" }, "/home/me/skills/alpha"],
    ["a dismissed chooser leaves it as it was", { path: null }, "/typed"],
  ])("%s", async (_case, reply, shown) => {
    const { answerAt } = await openPage();
    const field = screen.getByLabelText("Skill directory");
    fireEvent.change(field, { target: { value: "/typed" } });
    fireEvent.click(field);
    await answerAt("/skills/choose-directory", jsonReply(reply));
    expect(field).toHaveValue(shown);
  });
});

describe("the detail", () => {
  it("shows git metadata with the tree page and one resource in the singular, and an invalid skill's error instead of the editor", async () => {
    const gitSkill = skill("alpha", {
      source: "git",
      resource_count: 1,
      git_url: "https://github.com/org/repo.git",
      git_ref: "feature/x",
      git_subdirectory: "",
    });
    const { answerAt } = await openPage(gitSkill, skill("broken", { status: "invalid", error: null }));
    expect(within(listItem("alpha")).getByText("1 resources")).toBeInTheDocument();
    expect(within(listItem("broken")).getByText("invalid")).toHaveClass("skill-status", "invalid");
    fireEvent.click(listItem("alpha"));
    await answerAt("/skills/global/alpha", jsonReply({ content: "x" }));
    const metadata = document.querySelector(".skill-metadata")!;
    expect([...metadata.children].map((chip) => chip.textContent)).toEqual([
      "Git",
      "1 resource",
      "Ref: feature/x",
      "Path: Repository root",
      "https://github.com/org/repo/tree/feature%2Fx",
    ]);
    expect(screen.getByRole("button", { name: "Open Git source: https://github.com/org/repo/tree/feature%2Fx" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Reinstall from Git" })).toBeInTheDocument();

    fireEvent.click(listItem("broken"));
    expect(screen.getByText("This Skill directory is invalid.")).toBeInTheDocument();
    expect(screen.queryByRole("textbox", { name: "SKILL.md content" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Reinstall from Git" })).toBeNull();
  });

  it("deletes after asking and returns to the install form", async () => {
    const { answerAt } = await openPage(skill("alpha"));
    fireEvent.click(listItem("alpha"));
    await answerAt("/skills/global/alpha", jsonReply({ content: "x" }));
    fireEvent.click(screen.getByRole("button", { name: "Delete Skill" }));
    const dialog = screen.getByRole("alertdialog", { name: "Delete the Skill “alpha”?" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await answerAt("/skills/global/alpha", jsonReply({ deleted: true }));
    await answerAt("/skills?project_id=p1", catalog());
    expect(screen.getByRole("heading", { name: "Add a Skill to Global Skills" })).toBeInTheDocument();
    expect(screen.getByText("No Skills found in this directory.")).toBeInTheDocument();
  });
});
