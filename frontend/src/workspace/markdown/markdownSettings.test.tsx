import { render } from "@testing-library/react";
import { MarkdownContent } from "./MarkdownContent";

// Counts how often each syntax plugin is set up.
const { setUps, counted } = vi.hoisted(() => {
  const setUps = { gfm: 0, math: 0 };
  /** A mock of a plugin module whose default export counts its set-ups under `name`. */
  const counted = (name: keyof typeof setUps) => async (original: () => Promise<unknown>) => {
    const plugin = ((await original()) as { default: (...args: unknown[]) => unknown }).default;
    return {
      default: function countedPlugin(this: unknown, ...args: unknown[]) {
        setUps[name] += 1;
        return plugin.apply(this, args);
      },
    };
  };
  return { setUps, counted };
});
vi.mock("remark-gfm", counted("gfm"));
vi.mock("remark-math", counted("math"));

describe("chat markdown's syntax", () => {
  it("is built once, not at every render, and still gives tables, math and task lists", () => {
    const before = { ...setUps };
    const { container, rerender } = render(<MarkdownContent content={"| a |\n|---|\n| 1 |\n\n$x^2$"} streaming />);
    for (const content of ["| a |\n|---|\n| 1 |\n\n$x^2$ and", "| a |\n|---|\n| 1 |\n\n$x^2$ and\n\n- [x] done"]) {
      rerender(<MarkdownContent content={content} streaming />);
    }
    expect(setUps).toEqual(before);
    expect(container.querySelector("td")).toHaveTextContent("1");
    expect(container.querySelector(".katex")).not.toBeNull();
    expect(container.querySelector("input[type=checkbox]")).not.toBeNull();
  });
});
