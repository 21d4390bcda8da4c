// @vitest-environment node
// Long lists and tables, cut between their items and rows, are the one document too: the page's parse of each,
// and its parse cut at every line, against the whole text's.
import { differing, longLists, longTables, timeout } from "./testing/differentialTexts";

describe("a long container parsed as the page parses it", () => {
  it.each([
    ["long lists, cut between their items", longLists],
    ["long tables, cut between their rows", longTables],
  ])("is the one document with %s, in chat and in documents", (_, all) => {
    for (const settings of ["chat", "document"] as const) expect(differing(all, settings)).toEqual([]);
  }, timeout);
});
