// Measurements of the transcript that keep what the user reads in place while content grows.

/** A block of the transcript at its offset from the container's top when captured. */
export interface PlacedBlock {
  element: Element;
  offset: number;
}

/** A block read at the view's top, and what finds it again once it is replaced. */
export interface ReadBlock extends PlacedBlock {
  /** What it shows, folded: an element replaced by one showing the same text is found again by it. */
  text?: string;
  /** Its longest piece of text without white space: what finds the part of long content that holds it. */
  words?: string;
}

export interface ScrollAnchor {
  element: Element;
  /** The element's top relative to the container's top when captured. */
  offset: number;
  /** The container's scroll position when captured: a scroll since then (its event may still be to come)
   * moved the element in view, not the content under it. */
  scrollTop?: number;
  /** The item of the transcript it is in, where the blocks below are looked for once they are replaced. */
  scope?: Element;
  /** The blocks that begin in view from the top, the anchor's own first: the first of them still there, or
   * else the block built again for the same text (the one that tells itself apart best), holds the place. */
  blocks?: readonly ReadBlock[];
  /** The blocks these lie in that reach above the view, deepest first: what holds the place once none of
   * them is found. */
  around?: readonly PlacedBlock[];
}

export function isNearBottom(container: HTMLElement, threshold = 48): boolean {
  return container.scrollHeight - container.scrollTop - container.clientHeight <= threshold;
}

export function captureScrollAnchor(container: HTMLElement, element: Element | null): ScrollAnchor | null {
  if (!element || !element.isConnected) return null;
  return { element, offset: element.getBoundingClientRect().top - container.getBoundingClientRect().top, scrollTop: container.scrollTop };
}

/**
 * The first child of `content` whose bottom edge is below `y`; the children are in document order, so
 * their bottoms only grow.
 */
export function firstVisibleChild(content: Element, y: number): Element | null {
  const children = content.children;
  let low = 0;
  let high = children.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (children[middle]!.getBoundingClientRect().bottom > y) high = middle;
    else low = middle + 1;
  }
  return children[low] ?? null;
}

/** Whether `element` holds blocks laid out one below the other, rather than lines of text. */
function holdsBlocks(element: Element): boolean {
  const first = element.firstElementChild;
  if (!first) return false;
  const display = getComputedStyle(first).display;
  return display !== "" && display !== "none" && display !== "contents" && !display.startsWith("inline");
}

/** How much of an element's text tells it apart, and how many of its text nodes are read for it at most. */
const anchorTextLength = 200;
const anchorTextNodes = 24;

/**
 * What `element` shows, as far as tells it apart: the start of its text, its white space folded (the same for
 * an element built anew for the same text); and the start of its longest piece of text without white space
 * (`words`), which the text of its markdown holds as it is, whatever the page adds around it (a code block's
 * language and copy control, the glyphs of typeset math, the gaps between a row's cells).
 */
export function anchorText(element: Element): { text: string; words: string } {
  const walker = element.ownerDocument.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  let text = "";
  let longest = "";
  for (let node = walker.nextNode(), count = 0; node && count < anchorTextNodes && text.length < anchorTextLength * 2; node = walker.nextNode(), count++) {
    const value = node.nodeValue ?? "";
    text += value;
    if (value.length > longest.length) longest = value;
  }
  return { text: text.replace(/\s+/g, " ").trim().slice(0, anchorTextLength), words: longest.replace(/\s+/g, "").slice(0, anchorTextLength / 2) };
}

/** Fewer characters than this tell no part of long content apart. */
const minimumWords = 12;

/** The element after `element` in the content's flow: its next sibling, else its parent's, and so on. */
function nextInFlow(element: Element, content: Element): Element | null {
  for (let at: Element | null = element; at && at !== content; at = at.parentElement) {
    if (at.nextElementSibling) return at.nextElementSibling;
  }
  return null;
}

/** The first block inside `element`, as deep as blocks go. */
function leafBlock(element: Element): Element {
  let leaf = element;
  while (holdsBlocks(leaf)) leaf = leaf.firstElementChild!;
  return leaf;
}

/** How many blocks beginning in view are read. */
const readBlocks = 5;

function readBlock(element: Element, top: number): ReadBlock {
  const { text, words } = anchorText(element);
  return { element, offset: element.getBoundingClientRect().top - top, ...(text && { text }), ...(words.length >= minimumWords && { words }) };
}

/**
 * What the reader reads at the container's top edge: the first block that begins in view, as deep as the
 * blocks reaching above the view go (a paragraph, a row, a line of code, not the answer holding them, whose
 * top may lie far above the view and stay put while what is above the view inside it changes), and a few
 * after it. A block that reaches above the view with no blocks of its own (a long paragraph, a section not
 * built yet) gives way to the one after it when that begins in view: what it shows above the view may change.
 */
export function topVisibleAnchor(content: HTMLElement, container: HTMLElement): ScrollAnchor | null {
  const view = container.getBoundingClientRect();
  const first = firstVisibleChild(content, view.top);
  if (!first) return null;
  let element = first;
  const around: PlacedBlock[] = [];
  for (let top = element.getBoundingClientRect().top; top < view.top; top = element.getBoundingClientRect().top) {
    const inner = holdsBlocks(element) ? firstVisibleChild(element, view.top) : null;
    if (inner) {
      around.unshift({ element, offset: top - view.top });
      element = inner;
      continue;
    }
    const next = nextInFlow(element, content);
    if (!next || next.getBoundingClientRect().top >= view.bottom) break;
    around.unshift({ element, offset: top - view.top });
    element = leafBlock(next);
  }
  let scope = element;
  while (scope.parentElement && scope.parentElement !== content) scope = scope.parentElement;
  const blocks = [readBlock(element, view.top)];
  for (let next = nextInFlow(element, scope); next && blocks.length < readBlocks; next = nextInFlow(next, scope)) {
    next = leafBlock(next);
    const block = readBlock(next, view.top);
    if (block.offset >= view.bottom - view.top) break;
    blocks.push(block);
  }
  return { element, offset: blocks[0]!.offset, scrollTop: container.scrollTop, scope, blocks, around };
}

/** The element of `scope` showing `block`'s text nearest to where the block was. */
function builtAgain(container: HTMLElement, scope: Element, block: ReadBlock): Element | null {
  if (!block.text) return null;
  const top = container.getBoundingClientRect().top;
  let found: Element | null = null;
  let nearest = Infinity;
  for (const candidate of scope.getElementsByTagName(block.element.tagName)) {
    if (anchorText(candidate).text !== block.text) continue;
    const distance = Math.abs(candidate.getBoundingClientRect().top - top - block.offset);
    if (distance < nearest) [found, nearest] = [candidate, distance];
  }
  return found;
}

/** The words that find the reader's blocks in long content: the longest the blocks hold. */
export function anchorWords(anchor: ScrollAnchor): string | null {
  return (anchor.blocks ?? []).reduce<string | null>((best, block) => (block.words && block.words.length > (best?.length ?? 0) ? block.words : best), null);
}

/**
 * The anchor, or once its element was replaced (a block built again, a streamed block given way to the
 * finished one), the first of its blocks still there; failing that, the element of its item that shows the
 * text of one of them nearest to where it was (those telling themselves apart best tried first); failing
 * that, the deepest block they lay in that is still there; else none.
 */
export function relocateAnchor(container: HTMLElement, anchor: ScrollAnchor): ScrollAnchor | null {
  if (anchor.element.isConnected) return anchor;
  const blocks = anchor.blocks ?? [];
  const placed = (block: PlacedBlock): ScrollAnchor => ({ ...anchor, element: block.element, offset: block.offset });
  const kept = blocks.find((block) => block.element.isConnected);
  if (kept) return placed(kept);
  if (anchor.scope?.isConnected) {
    for (const block of [...blocks].sort((a, b) => (b.words?.length ?? 0) - (a.words?.length ?? 0))) {
      const found = builtAgain(container, anchor.scope, block);
      if (found) return placed({ element: found, offset: block.offset });
    }
  }
  const around = anchor.around?.find((block) => block.element.isConnected);
  return around ? placed(around) : null;
}

/** How far what changed moved the anchor since it was captured, leaving out where the view was scrolled
 * meanwhile: the reader's scroll is never undone; 0 without one or once it left the document. */
export function anchorDrift(container: HTMLElement, anchor: ScrollAnchor | null): number {
  if (!anchor || !anchor.element.isConnected) return 0;
  const scrolled = anchor.scrollTop === undefined ? 0 : container.scrollTop - anchor.scrollTop;
  return anchor.element.getBoundingClientRect().top - container.getBoundingClientRect().top - anchor.offset + scrolled;
}

/** Scrolls by whole pixels and carries the rest, so that small drifts add up instead of being lost. */
export function applyScrollDelta(container: HTMLElement, delta: number, fraction: { current: number }): void {
  const total = fraction.current + delta;
  const whole = Math.trunc(total);
  fraction.current = total - whole;
  if (whole !== 0) container.scrollTop += whole;
}
