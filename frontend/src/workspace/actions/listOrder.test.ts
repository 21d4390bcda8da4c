import { describe, expect, it } from "vitest";
import { movedOrder, pinnedOrder } from "./listOrder";

const list = ["a", "b", "c", "d"].map((id) => ({ id }));
const ids = (entries: { id: string }[] | null) => entries?.map((entry) => entry.id) ?? null;

describe("movedOrder", () => {
  it.each([
    ["a dropped on c", "a", "c", ["b", "c", "a", "d"]],
    ["d dropped on a", "d", "a", ["d", "a", "b", "c"]],
    ["b dropped on d", "b", "d", ["a", "c", "d", "b"]],
    ["dropped on itself", "b", "b", null],
    ["dropped outside the list", "b", null, null],
    ["a dragged id that is gone", "x", "a", null],
    ["a target id that is gone", "a", "x", null],
  ] as const)("%s", (_title, active, over, expected) => {
    expect(ids(movedOrder(list, active, over))).toEqual(expected);
  });
});

describe("pinnedOrder", () => {
  it.each([
    ["the first item: nothing moves", "a", null],
    ["a later item moves to the front", "c", ["c", "a", "b", "d"]],
    ["an absent item is put in front", "x", ["x", "a", "b", "c", "d"]],
  ] as const)("%s", (_title, id, expected) => {
    expect(ids(pinnedOrder(list, { id }))).toEqual(expected);
  });
});
