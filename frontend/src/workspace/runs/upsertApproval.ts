import type { Approval } from "../../foundation/runtime";

/** A new list with the approval in place of the one with its id, or first when there is none. */
export function upsertApproval(list: readonly Approval[], approval: Approval): Approval[] {
  return list.some((entry) => entry.id === approval.id)
    ? list.map((entry) => (entry.id === approval.id ? approval : entry))
    : [approval, ...list];
}
