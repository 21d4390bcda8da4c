import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import type { ResourceTab } from "./store/resourceStore";
import { TabStrip } from "./TabStrip";

const fileTab = (name: string): ResourceTab => ({ id: `file:project:${name}`, kind: "file", path: name, name });

/** The strip over a list of tabs that closes as the pane closes them; `keeps` names a tab whose close the user refuses. */
function Strip({ names, keeps }: { names: string[]; keeps?: string }) {
  const [tabs, setTabs] = useState(() => names.map(fileTab));
  return (
    <TabStrip
      tabs={tabs}
      activeId={tabs[0]?.id ?? null}
      onActivate={() => {}}
      onClose={(tabId) => {
        if (tabId === `file:project:${keeps}`) return false;
        setTabs((list) => list.filter((tab) => tab.id !== tabId));
        return true;
      }}
      onAddWebTab={() => {}}
    />
  );
}

const tab = (name: string) => screen.getByRole("tab", { name });
const pressDelete = (name: string) => {
  tab(name).focus();
  fireEvent.keyDown(tab(name), { key: "Delete" });
};

describe("TabStrip", () => {
  it("names each close button after its tab, outside the list, which owns the tabs alone", () => {
    render(<Strip names={["a.md", "b.md"]} />);
    const list = screen.getByRole("tablist", { name: "Open resources" });
    expect(list.getAttribute("aria-owns")!.split(" ")).toEqual([tab("a.md").id, tab("b.md").id]);
    expect(list).toBeEmptyDOMElement();
    const close = screen.getByRole("button", { name: "Close b.md" });
    expect(close).toHaveAttribute("title", "Close b.md");
    fireEvent.click(close);
    expect(screen.queryByRole("tab", { name: "b.md" })).toBeNull();
  });

  it.each([
    ["the next tab", ["a.md", "b.md", "c.md"], "b.md", ["a.md", "c.md"], "c.md"],
    ["the previous tab when it was the last", ["a.md", "b.md", "c.md"], "c.md", ["a.md", "b.md"], "b.md"],
    ["the add button when no tab is left", ["only.md"], "only.md", [], null],
  ])("moves the focus after Delete to %s", (_, names, closed, left, focused) => {
    render(<Strip names={names} />);
    pressDelete(closed);
    expect(screen.queryAllByRole("tab").map((element) => element.textContent)).toEqual(left);
    expect(document.activeElement).toBe(focused === null ? screen.getByRole("button", { name: "Open web page" }) : tab(focused));
  });

  it("leaves the focus on a tab whose close the user refused", () => {
    render(<Strip names={["a.md", "b.md"]} keeps="a.md" />);
    pressDelete("a.md");
    expect(document.activeElement).toBe(tab("a.md"));
  });
});
