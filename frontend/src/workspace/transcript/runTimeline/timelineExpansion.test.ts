import { defaultExpanded, showsProcessToggle } from "./timelineExpansion";

it.each([
  ["running", "standard", true],
  ["queued", "standard", true],
  ["waiting_approval", "standard", true],
  ["failed", "standard", true],
  ["interrupted", "standard", true],
  ["succeeded", "standard", false],
  ["cancelled", "standard", false],
  ["running", "compact", false],
  ["failed", "compact", false],
  ["interrupted", "compact", false],
] as const)("a %s run in %s density opens by itself: %s", (status, density, expected) => {
  expect(defaultExpanded(status, density)).toBe(expected);
});

const idle = { active: false, itemCount: 0, expanded: false, loaded: true, sideEffectEventCount: 0 };
it.each([
  ["an idle timeline with nothing to show", idle, false],
  ["an active run", { ...idle, active: true }, true],
  ["an item", { ...idle, itemCount: 1 }, true],
  ["an expanded timeline", { ...idle, expanded: true }, true],
  ["a run with side effects not loaded yet", { ...idle, loaded: false, sideEffectEventCount: 2 }, true],
  ["a run with side effects already loaded", { ...idle, sideEffectEventCount: 2 }, false],
  ["a run without side effects not loaded yet", { ...idle, loaded: false }, false],
])("the toggle shows for %s: %s", (_, inputs, expected) => {
  expect(showsProcessToggle(inputs)).toBe(expected);
});
