import { enabledMenuItems, handleMenuKeys } from "./menuKeys";

/** A menu of four items: a, b (disabled button), c (aria-disabled), d, plus a checkbox item and a radio item. */
function menuOf(markup: string): HTMLElement {
  const menu = document.createElement("div");
  menu.setAttribute("role", "menu");
  menu.innerHTML = markup;
  document.body.replaceChildren(menu);
  return menu;
}

const standardMenu = () =>
  menuOf(`
    <button role="menuitem" id="a">a</button>
    <button role="menuitem" id="b" disabled>b</button>
    <div role="menuitem" id="c" aria-disabled="true" tabindex="-1">c</div>
    <button role="menuitemcheckbox" id="box">box</button>
    <button role="menuitemradio" id="r">r</button>
    <button role="menuitem" id="d">d</button>
  `);

const ids = (items: readonly HTMLElement[]) => items.map((item) => item.id);

function keyEvent(key: string) {
  return { key, preventDefault: vi.fn(), stopPropagation: vi.fn() };
}

describe("enabledMenuItems", () => {
  it("takes menu and radio items in order, without disabled or checkbox items", () => {
    expect(ids(enabledMenuItems(standardMenu()))).toEqual(["a", "r", "d"]);
  });

  it("gives none for a missing menu", () => {
    expect(enabledMenuItems(null)).toEqual([]);
  });
});

describe("handleMenuKeys", () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ["ArrowDown", null, "a"],
    ["ArrowUp", null, "d"],
    ["ArrowDown", "a", "r"],
    ["ArrowDown", "d", "a"],
    ["ArrowUp", "a", "d"],
    ["ArrowUp", "d", "r"],
    ["Home", "d", "a"],
    ["End", "a", "d"],
    ["End", null, "d"],
  ])("%s from %s focuses %s and prevents the default", (key, from, expected) => {
    const menu = standardMenu();
    if (from) document.getElementById(from)!.focus();
    const event = keyEvent(key);
    handleMenuKeys(event, menu, vi.fn(), { current: null });
    expect(document.activeElement?.id).toBe(expected);
    expect(event.preventDefault).toHaveBeenCalledTimes(1);
    expect(event.stopPropagation).not.toHaveBeenCalled();
  });

  it("lets other keys pass", () => {
    const menu = standardMenu();
    document.getElementById("a")!.focus();
    const event = keyEvent("Tab");
    const close = vi.fn();
    handleMenuKeys(event, menu, close, { current: null });
    expect(document.activeElement?.id).toBe("a");
    expect(event.preventDefault).not.toHaveBeenCalled();
    expect(close).not.toHaveBeenCalled();
  });

  it("closes on Escape without reaching outer handlers and refocuses the target in the next frame", () => {
    vi.useFakeTimers();
    const menu = standardMenu();
    const trigger = document.createElement("button");
    document.body.append(trigger);
    document.getElementById("r")!.focus();
    const event = keyEvent("Escape");
    const close = vi.fn();
    handleMenuKeys(event, menu, close, { current: trigger });
    expect(close).toHaveBeenCalledTimes(1);
    expect(event.preventDefault).toHaveBeenCalled();
    expect(event.stopPropagation).toHaveBeenCalled();
    expect(document.activeElement).not.toBe(trigger);
    vi.advanceTimersToNextFrame();
    expect(document.activeElement).toBe(trigger);
  });

  it("does nothing in a menu without enabled items", () => {
    const menu = menuOf(`<button role="menuitem" disabled>x</button><button role="menuitemcheckbox">y</button>`);
    const event = keyEvent("Escape");
    const close = vi.fn();
    handleMenuKeys(event, menu, close, { current: null });
    expect(close).not.toHaveBeenCalled();
    expect(event.preventDefault).not.toHaveBeenCalled();
  });
});
