import { fireEvent, render, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { WorkspaceAction } from "../workspace/workspaceAction";
import { isOutsideTextEntry } from "./textEntry";
import { useMenuClosing } from "./useShellListeners";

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
