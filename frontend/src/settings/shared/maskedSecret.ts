/** The number of asterisks that stand for a stored secret of unknown (or zero) length. */
export const maskedKeyLength = 8;

/** What a stored secret shows instead of its value: one "*" per stored character, at least one. */
export function maskedSecret(length?: number | null): string {
  const count = !length ? maskedKeyLength : Math.max(1, Math.floor(length));
  return "*".repeat(count);
}
