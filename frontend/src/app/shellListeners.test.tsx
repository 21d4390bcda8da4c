import { act, fireEvent, render, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Project, ProjectListState } from "../foundation/runtime";
import { installFakeShellBridge, removeFakeShellBridge } from "../foundation/testing/fakeShellBridge";
import { project, stateWith } from "../foundation/workspace/testing/workspaceFixtures";
import type { WorkspaceAction } from "../foundation/workspace/workspaceAction";
import { workspaceReducer } from "../foundation/workspace/workspaceReducer";
import { isOutsideTextEntry } from "./textEntry";
import {
  externalProjectVisibilityEvent,
  useExternalProjectVisibility,
  useMenuClosing,
  usePageHideClosesPreviews,
} from "./useShellListeners";

const closedMenus = (actions: WorkspaceAction[]) =>
  actions.flatMap((action) => (action.type === "SET" && action.value === null ? [action.key] : []));

describe("menu closing", () => {
  it.each([
    ["inside a project menu", "project", ["openConversationMenuId"]],
    ["inside a conversation menu", "conversation", ["openProjectMenuId"]],
    ["anywhere else", null, ["openProjectMenuId", "openConversationMenuId"]],
  ])("a pointer press %s closes the other menus", (_title, kind, expected) => {
    const actions: WorkspaceAction[] = [];
    renderHook(() => useMenuClosing((action) => actions.push(action)));
    const { getByText } = render(
      <div {...(kind ? { "data-action-menu": kind } : {})}>
        <button type="button">
          <span>Item</span>
        </button>
      </div>,
    );
    fireEvent.pointerDown(getByText("Item"));
    expect(closedMenus(actions)).toEqual(expected);
  });

  it("closes both menus on Escape and nothing on other keys", () => {
    const actions: WorkspaceAction[] = [];
    renderHook(() => useMenuClosing((action) => actions.push(action)));
    fireEvent.keyDown(document, { key: "Enter" });
    expect(actions).toEqual([]);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(closedMenus(actions)).toEqual(["openProjectMenuId", "openConversationMenuId"]);
  });
});

describe("isOutsideTextEntry", () => {
  it.each([
    ["<button>x</button>", "button", true],
    ["<p><span>message</span></p>", "span", true],
    ["<textarea></textarea>", "textarea", false],
    ["<input />", "input", false],
    ['<div contenteditable="true"><b>bold</b></div>', "b", false],
    ['<div contenteditable=""><i>x</i></div>', "i", false],
    ['<div contenteditable="false"><i>x</i></div>', "i", true],
  ])("%s at %s gives %s", (markup, selector, expected) => {
    const host = document.createElement("div");
    host.innerHTML = markup;
    expect(isOutsideTextEntry(host.querySelector(selector))).toBe(expected);
  });

  it("counts a target that is no element as outside", () => {
    expect(isOutsideTextEntry(null)).toBe(true);
    expect(isOutsideTextEntry(window)).toBe(true);
  });
});

describe("external project visibility", () => {
  function mount(lists: Partial<Record<ProjectListState, Project[]>>) {
    const stateRef = { current: stateWith({ project: project("p1"), projectListState: "archived" }) };
    const projects = vi.fn(async (filter: ProjectListState) => lists[filter] ?? []);
    const abandonSelection = vi.fn();
    renderHook(() =>
      useExternalProjectVisibility({
        client: { projects },
        stateRef,
        dispatch: (action) => (stateRef.current = workspaceReducer(stateRef.current, action)),
        abandonSelection,
      }),
    );
    const announce = (visible: unknown) =>
      act(async () => void window.dispatchEvent(new CustomEvent(externalProjectVisibilityEvent, { detail: { visible } })));
    return { stateRef, projects, abandonSelection, announce };
  }

  it("reloads the list of the current filter and closes an open project gone from every list", async () => {
    const { stateRef, projects, abandonSelection, announce } = mount({ active: [project("p2")] });
    stateRef.current = { ...stateRef.current, projectListState: "removed" };
    await announce(false);
    expect(projects.mock.calls[0]).toEqual(["removed"]);
    expect(stateRef.current.project).toBeNull();
    expect(abandonSelection).toHaveBeenCalledOnce();
  });

  it("keeps an open project that some list still holds, and asks no more when a project is shown", async () => {
    const { stateRef, projects, abandonSelection, announce } = mount({ archived: [project("p1")] });
    await announce(false);
    expect(stateRef.current.project?.id).toBe("p1");
    await announce(true);
    expect(projects.mock.calls.slice(4)).toEqual([["archived"]]);
    expect(abandonSelection).not.toHaveBeenCalled();
  });

  it.each([[1], ["true"], [null]])("counts a visible of %j as not visible and looks for the open project", async (visible) => {
    const { stateRef, projects, abandonSelection, announce } = mount({});
    await announce(visible);
    expect(projects.mock.calls).toEqual([["archived"], ["active"], ["archived"], ["removed"]]);
    expect(stateRef.current.project).toBeNull();
    expect(abandonSelection).toHaveBeenCalledOnce();
  });
});

describe("page hide", () => {
  afterEach(() => {
    removeFakeShellBridge();
  });

  it.each([
    [true, [["preview_webview_close_all", {}]]],
    [false, []],
  ])("inside the shell %s, closes the previews as: %j", (inShell, expected) => {
    // A bridge is present either way, so only the hook's own flag can keep the command from being sent.
    const shell = installFakeShellBridge({ answers: { preview_webview_close_all: null } });
    const sent = () => shell.invocations.map((call) => [call.cmd, call.args]);
    const { unmount } = renderHook(() => usePageHideClosesPreviews(inShell));
    window.dispatchEvent(new Event("pagehide"));
    expect(sent()).toEqual(expected);
    unmount();
    window.dispatchEvent(new Event("pagehide"));
    expect(sent()).toEqual(expected);
  });
});
