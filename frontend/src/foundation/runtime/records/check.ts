// The checking vocabulary shared by every record reader. The first failing check ends a read.

export type JsonObject = Record<string, unknown>;

function invalidReplyMessage(label: string): string {
  return `The local Runtime returned an invalid ${label}. Restart the backend and try again.`;
}

export const OUTDATED_MESSAGE_RESPONSE =
  "The local Runtime returned an outdated message response. Restart the backend and try again.";

export function failInvalid(label: string): never {
  throw new Error(invalidReplyMessage(label));
}

export function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function expectObject(value: unknown, label: string): JsonObject {
  return isObject(value) ? value : failInvalid(label);
}

export function expectString(object: JsonObject, field: string, label: string): string {
  const value = object[field];
  return typeof value === "string" ? value : failInvalid(label);
}

export function expectNonEmptyString(object: JsonObject, field: string, label: string): string {
  const value = object[field];
  return typeof value === "string" && value !== "" ? value : failInvalid(label);
}

export function expectBoolean(object: JsonObject, field: string, label: string): boolean {
  const value = object[field];
  return typeof value === "boolean" ? value : failInvalid(label);
}

export function expectNumber(object: JsonObject, field: string, label: string): number {
  const value = object[field];
  return typeof value === "number" ? value : failInvalid(label);
}

export function optionalString(object: JsonObject, field: string, label: string): string | null {
  const value = object[field];
  if (value === undefined || value === null) return null;
  return typeof value === "string" ? value : failInvalid(label);
}

export function optionalNumber(object: JsonObject, field: string, label: string): number | null {
  const value = object[field];
  if (value === undefined || value === null) return null;
  return typeof value === "number" ? value : failInvalid(label);
}

/** A required non-empty text that must be one of the values; one outside them is reported against `outsideLabel`. */
export function expectEnum<T extends string>(
  object: JsonObject,
  field: string,
  values: readonly T[],
  label: string,
  outsideLabel = label,
): T {
  const value = expectNonEmptyString(object, field, label);
  return (values as readonly string[]).includes(value) ? (value as T) : failInvalid(outsideLabel);
}

export function optionalEnum<T extends string>(object: JsonObject, field: string, values: readonly T[], label: string): T | null {
  const value = optionalString(object, field, label);
  if (value === null) return null;
  return (values as readonly string[]).includes(value) ? (value as T) : failInvalid(label);
}

/** A list whose items are read under "{label} item {n}", n counting from 1. */
export function expectArray<T>(value: unknown, label: string, readItem: (item: unknown, itemLabel: string) => T): T[] {
  if (!Array.isArray(value)) return failInvalid(label);
  return value.map((item, index) => readItem(item, `${label} item ${index + 1}`));
}

/** Absent or null gives an empty list; anything else must be a list. */
export function optionalArray<T>(value: unknown, label: string, readItem: (item: unknown, itemLabel: string) => T): T[] {
  return value === undefined || value === null ? [] : expectArray(value, label, readItem);
}

/** Absent or null gives null; anything else must be the record. */
export function optionalRecord<T>(value: unknown, label: string, read: (value: unknown, label: string) => T): T | null {
  return value === undefined || value === null ? null : read(value, label);
}

/** Never fails: the text items of a list, anything else an empty list. */
export function stringArray(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];
}
