import "@testing-library/jest-dom/vitest";
import * as matchers from "@testing-library/jest-dom/matchers";
import { cleanup, configure } from "@testing-library/react";
import { afterEach, beforeAll, expect } from "vitest";

// A worker of the VM pool can evaluate these libraries once for all the files it runs (a machine with
// two processors has one worker), and then the hooks and matchers they install on import serve its
// first file alone: the second would find the first's components still mounted. Every file installs
// them here.
expect.extend(matchers);
beforeAll(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
});
afterEach(() => cleanup());

// What a component reaches in a blink on a quiet machine can take seconds on a small, busy one.
configure({ asyncUtilTimeout: 5_000 });
