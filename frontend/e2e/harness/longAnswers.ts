// Answers of about a megabyte in the shapes that make a streaming answer's work grow with its length: many
// paragraphs, one paragraph, one list and one table. The stand-in runtime streams an answer given with
// `!long` in deltas of about 400 characters: some 2,500 for each of these. Built on the fly.

export interface LongAnswer {
  name: string;
  text: string;
}

/** About how long each answer is: as long as a message to the runtime may be (1 MiB), its line feeds written
 * as two characters. */
const answerLength = 940_000;

/** Parts made by `part` until they add up to about `length` characters. */
function upTo(length: number, part: (index: number) => string): string {
  const parts: string[] = [];
  let total = 0;
  for (let index = 0; total < length; index++) {
    const next = part(index);
    parts.push(next);
    total += next.length;
  }
  return parts.join("");
}

const sentence = (index: number) => `Sentence ${index} of the answer says something ordinary about the work, with **some** words in \`code\`. `;

export function longAnswers(): LongAnswer[] {
  return [
    { name: "paragraphs", text: upTo(answerLength, (index) => `Paragraph ${index}. ${sentence(index).repeat(3)}\n\n`) },
    { name: "one paragraph", text: upTo(answerLength, sentence) },
    // Items short enough that 150,000 of them fit in a message.
    { name: "a list of 150,000 items", text: Array.from({ length: 150_000 }, (_, item) => `- ${item % 1000}\n`).join("") },
    { name: "a table", text: `| row | name | note |\n|---:|---|---|\n${upTo(answerLength, (row) => `| ${row} | cell ${row} | x |\n`)}` },
  ];
}

/** The message that has the stand-in runtime stream `text` as the whole answer, in deltas of about 400
 * characters (`!long`), its line feeds written as the `!answer` directive reads them. */
export const streamedAnswer = (text: string) => `!long\n!answer ${text.replaceAll("\n", "\\n")}`;
