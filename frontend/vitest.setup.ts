import "@testing-library/jest-dom/vitest";
import { configure } from "@testing-library/react";

// What a component reaches in a blink on a quiet machine can take seconds on a small, busy one.
configure({ asyncUtilTimeout: 5_000 });
