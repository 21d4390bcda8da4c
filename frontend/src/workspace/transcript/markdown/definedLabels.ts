// A part of a document parsed alone is given the labels the rest of the document defines: whether a bracketed
// label is a link or a footnote depends only on whether the document defines it. They go to the parser as
// its own lists of defined labels, in its own terms (the label as it reads it, normalised as it matches it),
// and what the part asked of those lists is noted, so that a part parsed before the document's last
// definitions were known can be told from one whose labels are settled.
import type { Construct, Extension, ParseContext } from "micromark-util-types";
import type { Processor } from "unified";

export interface DefinedLabels {
  links: ReadonlySet<string>;
  footnotes: ReadonlySet<string>;
}

/** The labels a parse asked about, and the answer each got. */
export interface AskedLabels {
  links: Map<string, boolean>;
  footnotes: Map<string, boolean>;
}

export const noLabels: DefinedLabels = { links: new Set(), footnotes: new Set() };

/** What the parse under way is given, and where it notes what it asks. */
let given: { defined: DefinedLabels; asked: AskedLabels } | null = null;
const installed = new WeakSet<object>();

/** A list of defined labels as the parser uses one: asked whether it holds a label, told of one defined. */
class LabelList {
  private readonly own: Set<string>;

  constructor(
    own: readonly string[],
    private readonly elsewhere: ReadonlySet<string>,
    private readonly asked: Map<string, boolean>,
  ) {
    this.own = new Set(own);
  }

  includes(label: string): boolean {
    const answer = this.own.has(label) || this.elsewhere.has(label);
    this.asked.set(label, answer);
    return answer;
  }

  push(label: string): number {
    this.own.add(label);
    return this.own.size;
  }
}

/** Puts the given lists in the parser's place, once per parse, before its inline content asks of them. */
function install(parser: ParseContext): void {
  if (!given || installed.has(parser)) return;
  installed.add(parser);
  const { defined, asked } = given;
  parser.defined = new LabelList(parser.defined, defined.links, asked.links) as unknown as string[];
  parser.gfmFootnotes = new LabelList(parser.gfmFootnotes ?? [], defined.footnotes, asked.footnotes) as unknown as string[];
}

/** Tried before anything else at each `[` and `!` of inline content, where every reference begins; it reads nothing. */
const givenLabels: Construct = {
  partial: true,
  tokenize(_effects, _ok, nok) {
    install(this.parser);
    return (code) => nok(code);
  },
};

const definedLabelsSyntax: Extension = { text: { ["[".charCodeAt(0)]: givenLabels, ["!".charCodeAt(0)]: givenLabels } };

/** The remark plugin; it must come after every other plugin that adds to the parser, so that its construct is tried first. */
export function remarkDefinedLabels(this: Processor) {
  const data = this.data();
  (data.micromarkExtensions ??= []).push(definedLabelsSyntax);
}

/** Runs `parse` with the labels that the rest of the document defines, noting what it asks of them. */
export function withDefinedLabels<T>(defined: DefinedLabels, parse: () => T): { result: T; asked: AskedLabels } {
  const asked: AskedLabels = { links: new Map(), footnotes: new Map() };
  given = { defined, asked };
  try {
    return { result: parse(), asked };
  } finally {
    given = null;
  }
}
