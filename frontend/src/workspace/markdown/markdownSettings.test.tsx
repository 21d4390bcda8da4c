import { render } from "@testing-library/react";
import { MarkdownContent } from "./MarkdownContent";

// Counts how often each syntax plugin is set up.
const setUps = vi.hoisted(() => ({ gfm: 0, math: 0 }));
vi.mock("remark-gfm", async (original) => {
  const plugin = ((await original()) as { default: (...args: unknown[]) => unknown }).default;
  return {
    default: function countedGfm(this: unknown, ...args: unknown[]) {
      setUps.gfm += 1;
      return plugin.apply(this, args);
    },
  };
});
vi.mock("remark-math", async (original) => {
  const plugin = ((await original()) as { default: (...args: unknown[]) => unknown }).default;
  return {
    default: function countedMath(this: unknown, ...args: unknown[]) {
      setUps.math += 1;
      return plugin.apply(this, args);
    },
  };
});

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
