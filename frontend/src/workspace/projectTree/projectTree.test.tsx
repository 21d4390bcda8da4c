import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Conversation, Project, ScheduledTask } from "../../foundation/runtime";
import { validConversation, validProject, validScheduledTask } from "../../foundation/runtime/records/testRecords";
import { marksPerLetter } from "../textShaping/textShaping";
import { ConversationRow, type ConversationRowProps } from "./ConversationRow";
import { ProjectMenu } from "./ProjectMenu";

const project = (id: string, change: Partial<Project> = {}): Project => ({ ...validProject(), id, display_name: id, ...change });
const projects = [project("first"), project("second")];

beforeEach(() => vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] }));
afterEach(() => vi.useRealTimers());
const nextFrame = () => act(() => vi.advanceTimersToNextFrame());

const itemsOf = () =>
  screen.getAllByRole("menuitem").map((item) => `${item.textContent}${(item as HTMLButtonElement).disabled ? " (disabled)" : ""}`);

const projectMenuHandlers = () => ({
  onMenuChange: vi.fn(),
  onRestoreProject: vi.fn(),
  onRestoreProjectToList: vi.fn(),
  onDeleteProject: vi.fn(),
  onOpenProjectDirectory: vi.fn(),
  onPinProjectToTop: vi.fn(),
  onArchiveProject: vi.fn(),
  onRemoveProject: vi.fn(),
  onBeginProjectRename: vi.fn(),
  onNewProjectSchedule: vi.fn(),
});

function renderProjectMenu(item: Project) {
  const handlers = projectMenuHandlers();
  render(<ProjectMenu item={item} projects={projects} open busy={false} {...handlers} />);
  return handlers;
}

describe("ProjectMenu", () => {
  const active = ["Open folder", "New scheduled task", "Rename", "Archive", "Remove", "Delete data"];
  it.each([
    ["the first active project", project("first"), ["Pin to top (disabled)", ...active]],
    ["another active project", project("second"), ["Pin to top", ...active]],
    ["an archived project", project("second", { archived: true }), ["Restore", "Delete data"]],
    ["a removed project", project("second", { removed: true }), ["Restore to list", "Delete data"]],
    ["a removed and archived project", project("second", { removed: true, archived: true }), ["Restore to list", "Delete data"]],
  ])("%s", (_case, item, expected) => {
    renderProjectMenu(item);
    expect(itemsOf()).toEqual(expected);
  });

  it("hands the project to the chosen item's handler", () => {
    const item = project("second");
    const handlers = renderProjectMenu(item);
    fireEvent.click(screen.getByRole("menuitem", { name: "Remove" }));
    expect(handlers.onRemoveProject).toHaveBeenCalledWith(item);
  });
});

function renderRow(change: Partial<ConversationRowProps> & { conversation?: Partial<Conversation> } = {}) {
  const { conversation, ...rest } = change;
  const props: ConversationRowProps = {
    item: { ...(validConversation() as Conversation), title: "Chart room", ...conversation },
    selected: false,
    runActive: false,
    runStatus: null,
    schedule: null,
    menuOpen: true,
    renaming: false,
    renameValue: "",
    busy: false,
    onSelect: vi.fn(),
    onToggleMenu: vi.fn(),
    onOpenMenu: vi.fn(),
    onBeginRename: vi.fn(),
    onRename: vi.fn(),
    onRenameValueChange: vi.fn(),
    onCancelRename: vi.fn(),
    onArchive: vi.fn(),
    onRestore: vi.fn(),
    onDelete: vi.fn(),
    onPinToTop: vi.fn(),
    onOpenSchedule: vi.fn(),
    onAddSchedule: vi.fn(),
    onToggleSchedule: vi.fn(),
    onManageImBindings: vi.fn(),
    ...rest,
  };
  render(<ConversationRow {...props} />);
  return props;
}

describe("ConversationRow menu", () => {
  const schedule = { ...validScheduledTask(), outcome: null, chat_active: true } as unknown as ScheduledTask;
  it.each([
    ["an active conversation", {}, ["Pin to top", "Manage IM connections", "Add scheduled task", "Rename", "Archive", "Delete"]],
    ["an archived conversation", { conversation: { lifecycle_state: "archived" as const } }, ["Pin to top", "Rename", "Restore", "Delete"]],
    ["a scheduled conversation", { schedule }, ["Pin to top", "Manage IM connections", "View scheduled task", "Rename", "Archive", "Delete"]],
    [
      "a run-active conversation",
      { runActive: true },
      ["Pin to top", "Manage IM connections", "Add scheduled task", "Rename", "Archive (disabled)", "Delete (disabled)"],
    ],
  ])("%s", (_case, change, expected) => {
    renderRow(change);
    expect(itemsOf()).toEqual(expected);
  });

  it("blocks Archive and Delete while a run is active and says why", () => {
    renderRow({ runActive: true, runStatus: "waiting_approval" });
    expect(screen.getByRole("menuitem", { name: "Archive" }).title).toBe("Cancel the active Run before archiving or deleting this chat.");
    expect(screen.getByRole("menu").lastElementChild?.textContent).toBe("Cancel the active Run before archiving or deleting.");
    expect(document.querySelector(".conversation-status.awaiting-approval")?.textContent).toBe("Awaiting tool approval");
  });

  it("focuses the first item on the next frame; arrows wrap and skip disabled items", () => {
    renderRow({ runActive: true });
    const item = (name: string) => screen.getByRole("menuitem", { name });
    expect(document.activeElement).not.toBe(item("Pin to top"));
    nextFrame();
    expect(document.activeElement).toBe(item("Pin to top"));
    const menu = screen.getByRole("menu");
    fireEvent.keyDown(menu, { key: "End" });
    // Archive and Delete are disabled, so Rename is the last enabled item.
    expect(document.activeElement).toBe(item("Rename"));
    fireEvent.keyDown(menu, { key: "ArrowDown" });
    expect(document.activeElement).toBe(item("Pin to top"));
    fireEvent.keyDown(menu, { key: "ArrowUp" });
    expect(document.activeElement).toBe(item("Rename"));
  });

  it("Escape closes the menu and gives the focus back to its trigger", () => {
    const props = renderRow();
    nextFrame();
    const escape = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    const outer = vi.fn();
    document.addEventListener("keydown", outer);
    screen.getByRole("menu").dispatchEvent(escape);
    document.removeEventListener("keydown", outer);
    expect(props.onOpenMenu).toHaveBeenCalledWith(null);
    expect(outer).not.toHaveBeenCalled();
    nextFrame();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Chat actions for Chart room" }));
  });
});

describe("ConversationRow select", () => {
  it("labels an idle conversation by its title and update time, which hold the words it shows", () => {
    renderRow({ menuOpen: false });
    const select = document.querySelector(".conversation-select");
    expect(select).toHaveAccessibleName(/^Chart room, updated /);
    expect(select).toHaveAttribute("title", select!.getAttribute("aria-label"));
  });

  it.each([
    ["a running conversation", { runActive: true, runStatus: "running" as const }, /^Chart room\s*Running$/],
    ["a conversation awaiting approval", { runActive: true, runStatus: "waiting_approval" as const }, /^Chart room\s*Awaiting tool approval$/],
  ])("names %s by the words it shows, its run's status among them, and describes it by its update time", (_case, change, name) => {
    renderRow({ ...change, menuOpen: false });
    const select = document.querySelector(".conversation-select");
    expect(select).toHaveAccessibleName(name);
    expect(select).toHaveAccessibleDescription(/^Chart room, updated /);
  });
});

describe("ConversationRow title", () => {
  it("shows a title longer than any row as its beginning, with its stacked marks capped, everywhere it names the row", () => {
    const title = `a${"\u0301".repeat(500)} ${"long words ".repeat(90)}`;
    renderRow({ conversation: { title }, menuOpen: false });
    const shown = document.querySelector(".conversation-title")!.textContent!;
    expect(shown.length).toBeLessThanOrEqual(301);
    expect(shown.match(/\p{M}/gu)).toHaveLength(marksPerLetter);
    expect(shown.endsWith("…")).toBe(true);
    expect(screen.getByRole("button", { name: `Chat actions for ${shown}` })).toBeInTheDocument();
  });
});

describe("menu placement", () => {
  it.each([
    ["crosses the bottom of the scrolling tree", 520, true],
    ["fits inside it", 380, false],
  ])("a menu that %s opens %s", (_case, menuBottom, opensUp) => {
    const scroller = document.createElement("div");
    scroller.style.overflowY = "auto";
    document.body.append(scroller);
    vi.spyOn(scroller, "getBoundingClientRect").mockReturnValue({ bottom: 400 } as DOMRect);
    const rect = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({ bottom: menuBottom } as DOMRect);
    render(<ProjectMenu item={project("second")} projects={projects} open busy={false} {...projectMenuHandlers()} />, {
      container: scroller,
    });
    expect(screen.getByRole("menu").classList.contains("opens-up")).toBe(opensUp);
    rect.mockRestore();
    scroller.remove();
  });
});
