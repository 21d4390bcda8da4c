// Tests that drive the runtime client against the real stand-in runtime binary (npm run test:integration).
import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    environment: "node",
    globals: true,
    include: ["src/**/*.integration.test.ts"],
    // Ceilings for hangs on two processors shared with other work; each test takes a second or less there.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
