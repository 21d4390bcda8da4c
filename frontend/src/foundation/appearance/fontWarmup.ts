// The engine resolves each font the page uses (a stack at one size, weight and style) the first time text needs
// it. In the window (WebKitGTK) that means a fontconfig match for every family of the stack the machine lacks,
// anew for each such font: some 20 ms apiece with the stacks' Windows and macOS families absent. The first
// answer after start brings several fonts at once (its run's labels and reasoning, bold and code in its text),
// and that frame was held back by over 100 ms. They are resolved beforehand instead, one per idle period.
import { whenIdle, type IdleWait } from "../dom/whenIdle";

export interface PageFont {
  stack: "sans" | "mono";
  sizePx: number;
  weight: number;
  italic?: boolean;
}

/** The fonts that an answer and its run show and the page before it does not. */
export const answerFonts: readonly PageFont[] = [
  { stack: "sans", sizePx: 12, weight: 700 },
  { stack: "sans", sizePx: 13, weight: 400 },
  { stack: "sans", sizePx: 13, weight: 400, italic: true },
  { stack: "sans", sizePx: 13, weight: 600 },
  { stack: "sans", sizePx: 13, weight: 650 },
  { stack: "sans", sizePx: 14, weight: 600 },
  { stack: "sans", sizePx: 14, weight: 680 },
  { stack: "sans", sizePx: 15, weight: 400, italic: true },
  { stack: "sans", sizePx: 18.75, weight: 650 },
  { stack: "mono", sizePx: 12, weight: 400 },
  { stack: "mono", sizePx: 13, weight: 400 },
  { stack: "mono", sizePx: 13.5, weight: 400 },
];

/** `font` as the CSS shorthand, in the page's own stacks. */
export const fontShorthand = (font: PageFont) => `${font.italic ? "italic " : ""}${font.weight} ${font.sizePx}px var(--font-${font.stack})`;

/** Has the engine resolve each of `fonts`, one per idle period, through a letter laid out unseen and taken away
 * again; answers the function that stops what has not run. */
export function warmFonts(fonts: readonly PageFont[], wait: IdleWait = { timeoutMs: 5_000, fallbackMs: 100 }): () => void {
  let next = 0;
  let cancel = () => {};
  const warmNext = () => {
    const font = fonts[next++];
    if (!font) return;
    const letter = document.createElement("span");
    letter.setAttribute("aria-hidden", "true");
    letter.style.font = fontShorthand(font);
    letter.style.position = "fixed";
    letter.style.visibility = "hidden";
    letter.style.pointerEvents = "none";
    letter.textContent = "a";
    document.body.append(letter);
    // Laid out now, so that the font is resolved within this idle period.
    void letter.offsetWidth;
    letter.remove();
    cancel = whenIdle(warmNext, wait);
  };
  cancel = whenIdle(warmNext, wait);
  return () => cancel();
}
