import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PRODUCT_CONFIG } from "../productConfig";
import { PaneSeparator } from "./PaneSeparator";
import { useShellLayout, type ShellLayoutControls } from "./useShellLayout";

const layoutKey = PRODUCT_CONFIG.storage.layout;
let controls: ShellLayoutControls;

function Probe({ previewOpen }: { previewOpen: boolean }) {
  controls = useShellLayout(previewOpen);
  return (
    <>
      <PaneSeparator which="sidebar" label="Resize sidebar" {...controls.separator("sidebar")} />
      <PaneSeparator which="preview" label="Resize preview" {...controls.separator("preview")} />
    </>
  );
}

const stored = () => JSON.parse(localStorage.getItem(layoutKey) ?? "null") as unknown;
const setWindowWidth = (width: number) => {
  window.innerWidth = width;
  window.dispatchEvent(new Event("resize"));
};

beforeEach(() => {
  window.innerWidth = 1440;
});
afterEach(() => localStorage.clear());

describe("useShellLayout", () => {
  it("stores the fitted form of an oversized layout right at mount", () => {
    localStorage.setItem(layoutKey, JSON.stringify({ sidebarWidth: 5000, previewWidth: 420, sidebarCollapsed: false }));
    render(<Probe previewOpen={false} />);
    expect(controls.shown.sidebarWidth).toBe(1120);
    expect(stored()).toEqual({ sidebarWidth: 1120, previewWidth: 420, sidebarCollapsed: false });
  });

  it("shows the default sidebar 288 wide at 1440 and sets the style variables", () => {
    const { rerender } = render(<Probe previewOpen={false} />);
    expect(controls.rootStyle).toEqual({ "--sidebar-width": "288px", "--preview-width": "0px" });
    rerender(<Probe previewOpen />);
    expect(controls.rootStyle).toEqual({ "--sidebar-width": "288px", "--preview-width": "420px" });
    expect(controls.rootClasses).toBe(" preview-open");
  });

  it.each([
    ["sidebar", "ArrowRight", true, { sidebarWidth: 328, previewWidth: 420 }],
    ["sidebar", "ArrowLeft", false, { sidebarWidth: 288, previewWidth: 420 }],
    ["preview", "ArrowLeft", false, { sidebarWidth: 288, previewWidth: 436 }],
    ["preview", "ArrowRight", true, { sidebarWidth: 288, previewWidth: 380 }],
    ["sidebar", "ArrowUp", false, { sidebarWidth: 288, previewWidth: 420 }],
  ])("moves the %s separator with %s (shift %s) within the fitted bounds", (which, key, shiftKey, expected) => {
    render(<Probe previewOpen />);
    fireEvent.keyDown(screen.getByRole("separator", { name: `Resize ${which}` }), { key, shiftKey });
    expect(controls.shown).toMatchObject(expected);
    expect(stored()).toMatchObject(expected);
  });

  it("gives each separator the width of its pane between the fitted bounds, and follows a move", () => {
    const values = (which: string) => {
      const separator = screen.getByRole("separator", { name: `Resize ${which}` });
      return ["aria-valuenow", "aria-valuemin", "aria-valuemax"].map((name) => Number(separator.getAttribute(name)));
    };
    const { rerender } = render(<Probe previewOpen={false} />);
    expect(values("sidebar")).toEqual([288, 288, 1440 - 320]);
    rerender(<Probe previewOpen />);
    expect([values("sidebar"), values("preview")]).toEqual([
      [288, 288, 1440 - 320 - 320],
      [420, 320, 1440 - 288 - 320],
    ]);
    fireEvent.keyDown(screen.getByRole("separator", { name: "Resize sidebar" }), { key: "ArrowRight" });
    expect([values("sidebar"), values("preview")]).toEqual([
      [304, 288, 1440 - 320 - 320],
      [420, 320, 1440 - 304 - 320],
    ]);
  });

  it("measures a drag from its start and stops at the fitted maximum", () => {
    render(<Probe previewOpen />);
    const separator = screen.getByRole("separator", { name: "Resize sidebar" });
    fireEvent.pointerDown(separator, { button: 0, clientX: 100, pointerId: 1 });
    fireEvent.pointerMove(document, { clientX: 150 });
    fireEvent.pointerMove(document, { clientX: 160 });
    expect(controls.shown.sidebarWidth).toBe(348);
    fireEvent.pointerMove(document, { clientX: 1100 });
    expect(controls.shown.sidebarWidth).toBe(1440 - 320 - 320);
    fireEvent.pointerUp(document, { clientX: 1100 });
    fireEvent.pointerMove(document, { clientX: 100 });
    expect(controls.shown.sidebarWidth).toBe(800);
  });

  it("ignores a drag with another button than the primary", () => {
    render(<Probe previewOpen />);
    fireEvent.pointerDown(screen.getByRole("separator", { name: "Resize sidebar" }), { button: 2, clientX: 100 });
    fireEvent.pointerMove(document, { clientX: 300 });
    expect(controls.shown.sidebarWidth).toBe(288);
  });

  it("maximizes only an open preview and forgets it when the preview closes", () => {
    const { rerender } = render(<Probe previewOpen={false} />);
    act(() => controls.togglePreviewMaximized());
    expect(controls.previewMaximized).toBe(false);
    rerender(<Probe previewOpen />);
    act(() => controls.togglePreviewMaximized());
    expect(controls.rootClasses).toBe(" preview-open preview-maximized");
    rerender(<Probe previewOpen={false} />);
    rerender(<Probe previewOpen />);
    expect(controls.previewMaximized).toBe(false);
  });

  it("rewrites the stored layout only when a resize changes a fitted width", () => {
    render(<Probe previewOpen />);
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    const layoutWrites = () => setItem.mock.calls.filter(([key]) => key === layoutKey).length;
    // At 1400 the minima are 280 and 320: the 288 sidebar and the 420 preview still fit as they are.
    act(() => setWindowWidth(1400));
    act(() => setWindowWidth(1440));
    expect(layoutWrites()).toBe(0);
    act(() => setWindowWidth(1000));
    expect(layoutWrites()).toBe(1);
    expect(stored()).toEqual({ sidebarWidth: 288, previewWidth: 392, sidebarCollapsed: false });
    setItem.mockRestore();
  });

  it("collapses the sidebar keeping its width and shows it refitted after a window resize", () => {
    render(<Probe previewOpen />);
    act(() => controls.toggleSidebar());
    expect(controls.rootStyle).toMatchObject({ "--sidebar-width": "0px" });
    expect(stored()).toEqual({ sidebarWidth: 288, previewWidth: 420, sidebarCollapsed: true });
    act(() => setWindowWidth(2000));
    expect(stored()).toEqual({ sidebarWidth: 288, previewWidth: 420, sidebarCollapsed: true });
    act(() => controls.toggleSidebar());
    expect(controls.shown.sidebarWidth).toBe(400);
    // Shown fitted, stored as the user left it: only a change of window or preview refits storage.
    expect(stored()).toEqual({ sidebarWidth: 288, previewWidth: 420, sidebarCollapsed: false });
  });

  it("collapseSidebar folds an open sidebar and stores that, and leaves a folded one folded", () => {
    render(<Probe previewOpen={false} />);
    act(() => controls.collapseSidebar());
    expect(stored()).toEqual({ sidebarWidth: 288, previewWidth: 420, sidebarCollapsed: true });
    act(() => controls.collapseSidebar());
    expect(controls.shown.sidebarCollapsed).toBe(true);
  });
});
