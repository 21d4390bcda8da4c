// The long conversation of the benchmarks: messages whose answers carry prose, a code block, a table and inline
// and display math, seeded through the stand-in runtime's scripted agent (`!answer`).
import type { createRuntimeClient, Project } from "../frontend/src/foundation/runtime";

type Api = ReturnType<typeof createRuntimeClient>;

/** The n-th answer: prose, a code block, a table, inline and display math. */
export function stepAnswer(n: number): string {
  return [
    `### Step ${n}`,
    "",
    `The series converges for $|x| < ${(n % 7) + 1}$, and the partial sums $S_k = \\sum_{i=1}^{k} a_i$ stay bounded; the code below checks it for the first ${n + 10} terms.`,
    "",
    "```ts",
    `export function partialSums(terms: number[], limit = ${n + 10}): number[] {`,
    "  const sums: number[] = [];",
    "  let total = 0;",
    "  for (const term of terms.slice(0, limit)) {",
    "    total += term;",
    "    sums.push(total);",
    "  }",
    "  return sums;",
    "}",
    "```",
    "",
    "| k | a_k | S_k | bound |",
    "|---|-----|-----|-------|",
    ...[1, 2, 3, 4].map((k) => `| ${k} | ${(1 / (k * (n + 1))).toFixed(4)} | ${(k / (n + 1)).toFixed(4)} | ${k + n} |`),
    "",
    "$$",
    `\\int_0^{${n + 1}} e^{-t^2}\\,dt \\le \\frac{\\sqrt{\\pi}}{2}`,
    "$$",
    "",
    `So step ${n} holds, see \`partialSums\` and the table above.`,
  ].join("\n");
}

/** A conversation of `messages` messages, half the user's and half scripted answers, titled `title`. */
export async function seedConversation(api: Api, project: Project, title: string, messages: number): Promise<string> {
  const conversation = await api.createConversation(project.id);
  // Sent one after the other: a message sent while a run is active waits in the queue behind it.
  // `\n` in a directive starts a line.
  for (let n = 0; n < messages / 2; n += 1) await api.send(conversation.id, `Question ${n + 1}: check the next step.\n!answer ${stepAnswer(n + 1).replaceAll("\n", "\\n")}`);
  for (;;) {
    const detail = await api.conversation(conversation.id);
    if (detail.messages.length === messages && detail.runs.every((run) => run.status === "succeeded")) break;
    if (detail.runs.some((run) => run.status === "failed")) throw new Error(`a seeding run of "${title}" failed`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  await api.renameConversation(conversation.id, title);
  return conversation.id;
}
