import { screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactElement } from "react";
import { describe, expect, it, vi } from "vitest";
import { createI18nValue } from "../../foundation/i18n/i18nContext";
import { renderWithProviders } from "../../foundation/testing/renderWithProviders";
import {
  ArchiveProjectDialog,
  DeleteConversationDialog,
  DeleteProjectDataDialog,
  RemoveProjectDialog,
} from "./confirmationDialogs";

const project = { display_name: "Atlas", path: "/home/me/atlas" };
type Render = (busy: boolean, onConfirm: () => void, onCancel: () => void) => ReactElement;

const dialogs: [string, Render, Record<string, unknown>][] = [
  [
    "DeleteConversationDialog",
    (busy, onConfirm, onCancel) => (
      <DeleteConversationDialog conversation={{ title: "New chat" }} deleting={busy} onConfirm={onConfirm} onCancel={onCancel} />
    ),
    {
      id: "delete-conversation-title",
      eyebrow: "[[workspace.chats]]",
      heading: "[[workspace.deleteChat]]",
      paragraphs: ['[[workspace.deleteChatDescription]] {"name":"New chat"}'],
      confirm: "[[common.delete]]",
      busy: "[[workspace.deleting]]",
      danger: true,
    },
  ],
  [
    "DeleteProjectDataDialog",
    (busy, onConfirm, onCancel) => (
      <DeleteProjectDataDialog project={project} deleting={busy} onConfirm={onConfirm} onCancel={onCancel} />
    ),
    {
      id: "delete-project-title",
      eyebrow: "[[workspace.projects]]",
      heading: "[[workspace.deleteProjectData]]",
      paragraphs: ['[[workspace.deleteProjectDescription]] {"name":"Atlas"}', "[[workspace.sourceFolderUnchanged]]"],
      confirm: "[[workspace.deleteData]]",
      busy: "[[workspace.deleting]]",
      danger: true,
    },
  ],
  [
    "ArchiveProjectDialog",
    (busy, onConfirm, onCancel) => (
      <ArchiveProjectDialog project={project} archiving={busy} onConfirm={onConfirm} onCancel={onCancel} />
    ),
    {
      id: "archive-project-title",
      eyebrow: "[[workspace.projects]]",
      heading: "[[workspace.archiveProject]]",
      paragraphs: ['[[workspace.archiveProjectDescription]] {"name":"Atlas"}'],
      confirm: "[[workspace.archive]]",
      busy: "[[workspace.archiving]]",
      danger: false,
    },
  ],
  [
    "RemoveProjectDialog",
    (busy, onConfirm, onCancel) => (
      <RemoveProjectDialog project={project} removing={busy} onConfirm={onConfirm} onCancel={onCancel} />
    ),
    {
      id: "remove-project-title",
      eyebrow: "[[workspace.projects]]",
      heading: "[[workspace.removeProject]]",
      paragraphs: ['[[workspace.removeProjectDescription]] {"name":"Atlas"}', "[[workspace.restoreFromRemoved]]"],
      confirm: "[[common.remove]]",
      busy: "[[workspace.removing]]",
      danger: true,
    },
  ],
];

describe.each(dialogs)("%s", (_name, renderDialog, expected) => {
  it("shows its own heading, eyebrow, paragraphs and confirm button", async () => {
    const user = userEvent.setup();
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    renderWithProviders(renderDialog(false, onConfirm, onCancel));
    const dialog = screen.getByRole("alertdialog");
    expect(dialog).toHaveClass("conversation-confirmation");
    expect(dialog).toHaveAttribute("aria-labelledby", expected.id);
    expect(within(dialog).getByRole("heading", { level: 2 })).toHaveAttribute("id", expected.id);
    expect(within(dialog).getByRole("heading", { level: 2 })).toHaveTextContent(expected.heading as string);
    expect(dialog.querySelector(".confirmation-heading .eyebrow")).toHaveTextContent(expected.eyebrow as string);
    expect([...dialog.querySelectorAll("p")].map((paragraph) => paragraph.textContent)).toEqual(expected.paragraphs);
    const [cancel, confirm] = within(dialog).getAllByRole("button");
    expect(cancel).toHaveTextContent("[[common.cancel]]");
    expect(confirm).toHaveTextContent(expected.confirm as string);
    expect(confirm!.classList.contains("danger")).toBe(expected.danger);
    await user.click(confirm!);
    await user.click(cancel!);
    expect([onConfirm.mock.calls.length, onCancel.mock.calls.length]).toEqual([1, 1]);
  });

  it("shows its busy word with both buttons disabled while busy, and Escape still cancels", async () => {
    const user = userEvent.setup();
    const onCancel = vi.fn();
    renderWithProviders(renderDialog(true, () => {}, onCancel));
    const buttons = within(screen.getByRole("alertdialog")).getAllByRole("button");
    expect(buttons.map((button) => [button.textContent, (button as HTMLButtonElement).disabled])).toEqual([
      ["[[common.cancel]]", true],
      [expected.busy, true],
    ]);
    await user.keyboard("{Escape}");
    expect(onCancel).toHaveBeenCalledTimes(1);
  });
});

describe("the subject's name", () => {
  const name = "Atlas\u202Eved";
  const shown = "\u2068Atlas\\u202Eved\u2069";
  const subjects: [string, ReactElement][] = [
    ["DeleteConversationDialog", <DeleteConversationDialog conversation={{ title: name }} deleting={false} onConfirm={() => {}} onCancel={() => {}} />],
    ["DeleteProjectDataDialog", <DeleteProjectDataDialog project={{ display_name: name }} deleting={false} onConfirm={() => {}} onCancel={() => {}} />],
    ["ArchiveProjectDialog", <ArchiveProjectDialog project={{ display_name: name }} archiving={false} onConfirm={() => {}} onCancel={() => {}} />],
    ["RemoveProjectDialog", <RemoveProjectDialog project={{ display_name: name }} removing={false} onConfirm={() => {}} onCancel={() => {}} />],
  ];

  it.each(subjects.flatMap(([dialog, element]) => (["en-US", "zh-CN"] as const).map((locale) => [dialog, locale, element] as const)))(
    "shows bidirectional controls in the name as codes in %s (%s)",
    (_dialog, locale, element) => {
      renderWithProviders(element, { i18n: createI18nValue(locale, locale, () => {}) });
      const first = screen.getByRole("alertdialog").querySelector("p")!.textContent!;
      expect(first.startsWith(shown)).toBe(true);
      expect(first).not.toContain("\u202E");
    },
  );
});
