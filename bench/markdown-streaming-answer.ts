// The answer the markdown streaming figures stream, and the deltas it arrives in.

/** An answer shaped like the stand-in runtime's `!long` one: 24 sections with lists, tables and code. */
export function longAnswer(): string {
  let answer = "**Scripted answer.** A long answer follows.\n\n";
  for (let section = 1; section <= 24; section++) {
    answer += `\n## Section ${section}\n\nThis is paragraph ${section} of a long scripted answer. It exists so that the page can show how a long reply scrolls, wraps and renders while it streams in.\n\n`;
    answer += `- item ${section}.1\n- item ${section}.2 with \`inline code\`\n\n| column | value |\n|---|---|\n| section | ${section} |\n`;
    if (section % 6 === 0) answer += `\n\`\`\`text\nblock ${section / 6} of preformatted text\n\`\`\`\n`;
  }
  return answer;
}

/** An answer that is mostly one long table and one long list, whose rows and items arrive over many deltas. */
export function longTableAnswer(): string {
  let answer = "**Scripted answer.** The files, then the steps.\n\n| file | lines | note |\n|:---|---:|---|\n";
  for (let row = 1; row <= 300; row++) answer += `| src/module${row}.ts | ${row * 7} | \`export ${row}\` |\n`;
  answer += "\nThe steps:\n\n";
  for (let item = 1; item <= 200; item++) answer += `${item}. step ${item} with **emphasis**\n`;
  return answer;
}

/** The prefixes a stream of 400-character deltas shows, each cut after a blank as the runtime cuts them. */
export function deltaPrefixes(answer: string): string[] {
  const prefixes: string[] = [];
  let end = 0;
  while (end < answer.length) {
    end = Math.min(answer.length, end + 400);
    while (end < answer.length && !/[ \n]/.test(answer[end - 1]!)) end++;
    prefixes.push(answer.slice(0, end));
  }
  return prefixes;
}
