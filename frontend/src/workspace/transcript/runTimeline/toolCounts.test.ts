import { enT } from "./testing/timelineFixtures";
import { toolCountKey, toolCountKind, toolCountText } from "./toolCounts";

it.each([
  ["grep", "matches"],
  ["glob", "results"],
  ["fs_search", "results"],
  ["ls", "outputLines"],
  ["search_web", "results"],
  [null, "results"],
  ["toString", "results"],
])("the count of %s is of %s", (name, kind) => {
  expect(toolCountKind(name)).toBe(kind);
});

it.each([
  ["matches", 0, "chat.toolCountMatches", "0 matches"],
  ["matches", 1, "chat.toolCountMatchesOne", "1 match"],
  ["matches", 2, "chat.toolCountMatches", "2 matches"],
  ["results", 1, "chat.toolCountResultsOne", "1 result"],
  ["results", 11, "chat.toolCountResults", "11 results"],
  ["outputLines", 1, "chat.toolCountOutputLinesOne", "1 output line"],
  ["outputLines", 1.5, "chat.toolCountOutputLines", "1.5 output lines"],
] as const)("%s counted %d takes %s", (kind, count, key, text) => {
  expect([toolCountKey(kind, count), toolCountText(kind, count, enT)]).toEqual([key, text]);
});
