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
  it("is set up once for all texts, not for each, and still gives tables, math and task lists", async () => {
    // The chain as a fresh worker loads it, with the counting plugins in place.
    vi.resetModules();
    const { parseMarkdown } = await import("./markdownPipeline");
    const texts = ["| a |\n|---|\n| 1 |\n\n$x^2$", "| a |\n|---|\n| 1 |\n\n$x^2$ and", "| a |\n|---|\n| 1 |\n\n$x^2$ and\n\n- [x] done"];
    const trees = texts.map((text) => parseMarkdown(text, "chat"));
    expect(setUps).toEqual({ gfm: 1, math: 1 });
    const last = trees.at(-1)!;
    const json = last.kind === "tree" ? last.segments.map((segment) => segment.json).join("") : "";
    for (const piece of ['"tagName":"td"', '"katex"', '"type":"checkbox"']) expect(json).toContain(piece);
  });
});
