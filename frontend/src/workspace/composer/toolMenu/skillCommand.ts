// The skill line that the skill menu puts at the start of the draft.

// A skill line as the menu writes it: only lower-case names in hyphen-joined groups are recognised, so a
// line the user wrote for another skill stays.
const leadingSkillLine = /^\/skill\s+(?:global\/|project\/)?[a-z0-9]+(?:-[a-z0-9]+)*(?=\s|$)\s*/;

export function insertSkillCommand(draft: string, scope: string, name: string): string {
  return `/skill ${scope}/${name}\n${draft.replace(leadingSkillLine, "")}`;
}
