import { act, render } from "@testing-library/react";
import * as textShaping from "../../textShaping/textShaping";
import { PlainText, plainSectionLength } from "./PlainText";
import { keepContentOutOfView } from "./testing/contentOutOfView";

// What is shaped (its stacked marks capped) shows how much of a text is looked at: all of it, or what is new.
vi.mock("../../textShaping/textShaping", async (original) => {
  const actual = await original<typeof textShaping>();
  return { ...actual, capCombiningMarks: vi.fn(actual.capCombiningMarks) };
});
const shaped = vi.mocked(textShaping.capCombiningMarks);

keepContentOutOfView();

const asIs = (value: string) => value;
const lines = (from: number, count: number) => Array.from({ length: count }, (_, index) => `Line ${from + index} of a long text shown as it is, ${"word ".repeat(8)}\n`).join("");

describe("a long text shown as it is", () => {
  it("is cut again only from its last section as it grows, and shows its end", () => {
    let text = lines(0, 40);
    const { container, rerender } = render(<PlainText className="plain" text={text} referenceLabel={asIs} />);
    for (let step = 1; step <= 40; step++) {
      text += lines(step * 40, 40);
      shaped.mockClear();
      act(() => rerender(<PlainText className="plain" text={text} referenceLabel={asIs} />));
      act(() => vi.advanceTimersToNextFrame());
      const looked = shaped.mock.calls.reduce((total, [part]) => total + part.length, 0);
      expect(looked).toBeLessThan(3 * plainSectionLength);
      expect(container.textContent).toContain(`Line ${step * 40 + 39} of`);
    }
    expect(text.length).toBeGreaterThan(15 * plainSectionLength);
    expect(container.querySelectorAll(".markdown-section-pending").length).toBeGreaterThan(12);
    // Its sections hold the whole text, as copying all of it shows.
    document.getSelection()!.selectAllChildren(container);
    const setData = vi.fn();
    document.dispatchEvent(Object.assign(new Event("copy", { bubbles: true, cancelable: true }), { clipboardData: { setData } }));
    expect(setData).toHaveBeenCalledWith("text/plain", text.replace(/\n$/, ""));
  });
});
