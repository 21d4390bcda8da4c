import { describe, expect, it } from "vitest";
import { validVariableName } from "./useEnvironmentSettings";

describe("the environment variable name rule", () => {
  it.each([
    ["_TOKEN", "_TOKEN"],
    ["A1", "A1"],
    [" MCP_TOKEN ", "MCP_TOKEN"],
    ["lower_case_9", "lower_case_9"],
  ])("accepts %j as %j", (text, name) => {
    expect(validVariableName(text)).toBe(name);
  });

  it.each(["1A", "A-B", "A B", "", "  ", "ÄPFEL", "A$"])("refuses %j", (text) => {
    expect(validVariableName(text)).toBeNull();
  });
});
