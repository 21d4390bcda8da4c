import "@testing-library/jest-dom/vitest";
import { configure } from "@testing-library/react";

// What a component reaches in a blink on a quiet machine can take seconds on two processors shared with
// other work.
configure({ asyncUtilTimeout: 15_000 });

// The files whose components show markdown import markdown/testing/parsedInPlace.ts: loading the markdown chain
// into every file's fresh context was a fifth of the unit tests' processor time.
