// A long answer as an agent writes one: sections of ordinary documentation (frontend/e2e/harness/ordinaryMarkdown.ts:
// prose, lists, tables, code, raw HTML), each followed by a worked step of the long conversation's answers (inline
// and display math, code, a table) and a remark citing a footnote, the notes at the end. The same lockfile gives the
// same text.
import { ordinaryMarkdown } from "../frontend/e2e/harness/ordinaryMarkdown";
import { stableBlockEnds } from "../frontend/src/workspace/transcript/markdown/blockBoundaries";
import { stepAnswer } from "./long-conversation-seed";

/** About how much documentation comes before each worked step. */
const sectionLength = 6_000;

/** About `length` characters of a worked answer. It is written as the stand-in runtime's `!answer` reads it back
 * (a backslash before an n starts a line), so that the answer streamed is this very text. */
export function workedAnswer(length: number): string {
  const documentation = ordinaryMarkdown(Math.round(length * 0.85));
  const parts: string[] = [];
  const notes: string[] = [];
  let start = 0;
  for (const end of [...stableBlockEnds(documentation), documentation.length]) {
    if (end - start < sectionLength && end < documentation.length) continue;
    const step = notes.length + 1;
    parts.push(
      documentation.slice(start, end).trim(),
      stepAnswer(step),
      `The bound of step ${step} is the one the notes give[^step-${step}], so the next section can take it as known.`,
    );
    notes.push(`[^step-${step}]: Step ${step} uses the bound $S_k \\le ${step + 1}$ of the section before it.`);
    start = end;
  }
  return `${[...parts, ...notes].join("\n\n")}\n`.replaceAll("\\n", "\n");
}
