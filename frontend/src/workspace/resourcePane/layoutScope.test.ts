import { renderHook } from "@testing-library/react";
import { type LayoutScopeParts, layoutScopeText, useLayoutEpoch } from "./layoutScope";

const base: LayoutScopeParts = { storeKey: "p:c", activeId: "web:1", activeKind: "web", editing: false, open: true, occluded: false, menu: false, rename: false };

describe("the layout epoch", () => {
  it("gives 1 at first and rises by exactly one per render whose scope changed", () => {
    const view = renderHook((parts: LayoutScopeParts) => useLayoutEpoch(layoutScopeText(parts)), { initialProps: base });
    expect(view.result.current).toBe(1);
    view.rerender({ ...base });
    expect(view.result.current).toBe(1);
    const changes: Partial<LayoutScopeParts>[] = [
      { activeId: "web:2" },
      { editing: true },
      { open: false },
      { occluded: true },
      { menu: true },
      { rename: true },
      { storeKey: "p:d" },
    ];
    let parts = base;
    changes.forEach((change, index) => {
      parts = { ...parts, ...change };
      view.rerender(parts);
      expect(view.result.current).toBe(index + 2);
      view.rerender({ ...parts });
      expect(view.result.current).toBe(index + 2);
    });
  });

  it("joins the scope in its fixed order", () => {
    expect(layoutScopeText(base)).toBe("p:c:web:1:web:viewing:open:clear:clear-menu:clear-rename");
    expect(layoutScopeText({ ...base, storeKey: null, activeId: null, activeKind: null, editing: true, open: false, occluded: true, menu: true, rename: true })).toBe(
      ":::editing:closed:occluded:menu:rename",
    );
  });
});
