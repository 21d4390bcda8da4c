import { focusMessageElement } from "./focusMessageElement";

describe("focusMessageElement", () => {
  it.each(['say "hi"', "list[0]", "plain"])("focuses the message %j without scrolling and centres it at once", (id) => {
    const container = document.createElement("div");
    document.body.append(container);
    const other = document.createElement("article");
    other.setAttribute("data-message-id", "other");
    const target = document.createElement("article");
    target.setAttribute("data-message-id", id);
    target.tabIndex = -1;
    container.append(other, target);
    const focus = vi.spyOn(target, "focus");
    target.scrollIntoView = vi.fn();

    expect(focusMessageElement(container, id)).toBe(true);
    expect(focus).toHaveBeenCalledWith({ preventScroll: true });
    expect(target.scrollIntoView).toHaveBeenCalledWith({ block: "center", behavior: "instant" });
    expect(document.activeElement).toBe(target);
    container.remove();
  });

  it("answers false for a message that is not there", () => {
    expect(focusMessageElement(document.body, "missing")).toBe(false);
  });
});
