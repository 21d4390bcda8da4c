// Math that the typesetter must not be given whole: a formula that is too long or nested too deep (300
// nested braces crashed the engine's renderer), or too many formulas in one text, each typeset at a cost.
// Such a formula is shown as its TeX source instead; so is a formula whose typeset tree came out too large
// for the page to lay out at once (macros can multiply a short source).
import type { Element, ElementContent, Root } from "hast";
import type { KatexOptions } from "katex";
import { appendAll } from "../../../foundation/arrays";

export const mathLimits = {
  /** Characters of one formula's source. */
  length: 4000,
  /** Groups ("{", "\left", "\begin") open inside one another in one formula. */
  depth: 16,
  /** Formulas typeset in one text; the rest show their source. */
  formulas: 1000,
  /** Nodes of one typeset formula. */
  nodes: 8000,
} as const;

/** The typesetter's own bounds: sizes a formula may ask for (in em) and macro expansions. Trust stays off:
 * \href, \url and \includegraphics render inert. */
export const katexOptions: KatexOptions = { throwOnError: false, trust: false, maxSize: 20, maxExpand: 1000 };

/** The text a node holds, in order. */
export function textOf(node: ElementContent): string {
  const parts: string[] = [];
  const pending: ElementContent[] = [node];
  while (pending.length > 0) {
    const next = pending.pop()!;
    if (next.type === "text") parts.push(next.value);
    else if (next.type === "element") for (let index = next.children.length - 1; index >= 0; index--) pending.push(next.children[index]!);
  }
  return parts.join("");
}

const classesOf = (element: Element) => (Array.isArray(element.properties.className) ? element.properties.className.map(String) : []);
const isMath = (element: Element) => {
  const classes = classesOf(element);
  return classes.includes("math-inline") || classes.includes("math-display") || classes.includes("language-math");
};

/** How deep the formula's groups nest at most: braces, \left…\right and \begin…\end; escapes do not count. */
export function formulaDepth(source: string): number {
  let depth = 0;
  let deepest = 0;
  const opens = /^\\(?:left|begin)(?![A-Za-z])/;
  const closes = /^\\(?:right|end)(?![A-Za-z])/;
  for (let index = 0; index < source.length; index++) {
    const character = source[index];
    if (character === "\\") {
      const rest = source.slice(index, index + 8);
      if (opens.test(rest)) deepest = Math.max(deepest, ++depth);
      else if (closes.test(rest)) depth = Math.max(0, depth - 1);
      index += 1;
    } else if (character === "{") {
      deepest = Math.max(deepest, ++depth);
    } else if (character === "}") {
      depth = Math.max(0, depth - 1);
    }
  }
  return deepest;
}

/** The element that shows a formula's source: inline code, or a TeX code block for display math. */
function sourceOf(source: string, display: boolean): Element {
  const code: Element = {
    type: "element",
    tagName: "code",
    properties: display ? { className: ["language-tex"] } : {},
    children: [{ type: "text", value: source }],
  };
  return display ? { type: "element", tagName: "pre", properties: {}, children: [code] } : code;
}

/**
 * The rehype plugin before the typesetter: formulas past the bounds become their source, and so do the
 * formulas of one document past the count (`formulas`), in the order they are written.
 */
export function rehypeBoundedMathSource({ formulas = mathLimits.formulas, counted }: { formulas?: number; counted?: { current: { count: number } | null } } = {}) {
  return (tree: Root) => {
    // A tree turned a block at a time counts from the formulas of the blocks before it.
    const shared = counted?.current;
    let typeset = shared?.count ?? 0;
    const visit = (parent: Root | Element) => {
      parent.children.forEach((child, index) => {
        if (child.type !== "element") return;
        // Display math is a `pre` around the formula's `code`: it is replaced whole.
        const only = child.children.length === 1 ? child.children[0] : undefined;
        const formula = child.tagName === "pre" && only?.type === "element" && isMath(only) ? only : isMath(child) ? child : null;
        if (!formula) {
          visit(child);
          return;
        }
        typeset += 1;
        const source = textOf(formula);
        if (typeset > formulas || source.length > mathLimits.length || formulaDepth(source) > mathLimits.depth) {
          parent.children[index] = sourceOf(source, formula !== child || classesOf(formula).includes("math-display"));
        }
      });
    };
    visit(tree);
    if (shared) shared.count = typeset;
  };
}

/** How many nodes a tree holds, counting no further than `limit` past which the answer does not matter. */
function countNodes(node: ElementContent, limit: number): number {
  let count = 0;
  const pending: ElementContent[] = [node];
  while (pending.length > 0 && count <= limit) {
    const next = pending.pop()!;
    count += 1;
    if (next.type === "element") appendAll(pending, next.children);
  }
  return count;
}

/** The TeX source the typesetter keeps in its MathML annotation. */
function annotationOf(node: Element): string | null {
  const pending: ElementContent[] = [node];
  while (pending.length > 0) {
    const next = pending.pop()!;
    if (next.type !== "element") continue;
    if (next.tagName === "annotation") return textOf(next);
    appendAll(pending, next.children);
  }
  return null;
}

/** The rehype plugin after the typesetter: a typeset formula larger than the bound becomes its source. */
export function rehypeBoundedMathOutput() {
  return (tree: Root) => {
    const pending: (Root | Element)[] = [tree];
    while (pending.length > 0) {
      const parent = pending.pop()!;
      parent.children.forEach((child, index) => {
        if (child.type !== "element") return;
        const classes = classesOf(child);
        const display = classes.includes("katex-display");
        if (!display && !classes.includes("katex")) {
          pending.push(child);
          return;
        }
        if (countNodes(child, mathLimits.nodes) <= mathLimits.nodes) return;
        parent.children[index] = sourceOf(annotationOf(child) ?? "", display);
      });
    }
  };
}
