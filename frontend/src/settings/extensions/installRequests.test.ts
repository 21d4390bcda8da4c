import { describe, expect, it } from "vitest";
import type { Project } from "../../foundation/runtime";
import { emptyInstallInputs, gitInstall, hasRequiredInput, isAlreadyExists, isHttpsRepositoryUrl, localInstall } from "./installRequests";

const project = { id: "p-1", display_name: "Atlas" } as Project;

describe("the https rule of the git method", () => {
  it.each([
    ["https://github.com/org/r.git", true],
    ["  https://example.org/team/r  ", true],
    ["HTTPS://host/r.git", true],
    ["git@github.com:org/r.git", false],
    ["ssh://git@host/r", false],
    ["file:///r", false],
    ["ext::sh -c x", false],
    ["http://host/r.git", false],
    ["https://", false],
    ["", false],
  ])("%s → %s", (address, accepted) => {
    expect(isHttpsRepositoryUrl(address)).toBe(accepted);
  });
});

describe("the install bodies", () => {
  it.each([
    ["global, first try", { scope: "global", project, replace: false }, { scope: "global", source_path: "/tmp/skill" }],
    ["global, replacing", { scope: "global", project, replace: true }, { scope: "global", source_path: "/tmp/skill", replace: true }],
    ["project tab", { scope: "project", project, replace: false }, { scope: "project", source_path: "/tmp/skill", project_id: "p-1" }],
    ["project tab without a project", { scope: "project", project: null, replace: false }, { scope: "project", source_path: "/tmp/skill" }],
  ] as const)("local: %s", (_case, target, body) => {
    expect(localInstall(target, "  /tmp/skill \n")).toStrictEqual(body);
  });

  it.each([
    ["blank ref and folder left out", { url: " https://h/r.git ", ref: "  ", subdirectory: "" }, { scope: "global", url: "https://h/r.git" }],
    [
      "ref and folder trimmed",
      { url: "https://h/r.git", ref: " v2 ", subdirectory: " skills/a " },
      { scope: "global", url: "https://h/r.git", ref: "v2", subdirectory: "skills/a" },
    ],
  ])("git: %s", (_case, source, body) => {
    expect(gitInstall({ scope: "global", project, replace: false }, source)).toStrictEqual(body);
  });

  it("git on the project tab, replacing, carries both optional keys", () => {
    expect(gitInstall({ scope: "project", project, replace: true }, { url: "https://h/r.git", ref: "", subdirectory: "" })).toStrictEqual({
      scope: "project",
      url: "https://h/r.git",
      project_id: "p-1",
      replace: true,
    });
  });
});

describe("the taken-name refusal", () => {
  it.each([
    ["Skill 'a' already exists in global", false, true],
    ["AGENT ALREADY EXISTS", false, true],
    ["Skill 'a' already exists in global", true, false],
    ["Not found", false, false],
  ])("%s (replace %s) → %s", (message, replace, asks) => {
    expect(isAlreadyExists(message, replace)).toBe(asks);
  });
});

describe("the required input", () => {
  it.each([
    ["local", { localPath: " " }, false],
    ["local", { localPath: "/x" }, true],
    ["git", { localPath: "/x", repositoryUrl: "" }, false],
    ["git", { repositoryUrl: "https://h/r" }, true],
    ["link", { repositoryUrl: "https://h/r", link: "\t" }, false],
    ["link", { link: "https://github.com/o/r/tree/m" }, true],
  ] as const)("%s with %o → %s", (method, inputs, filled) => {
    expect(hasRequiredInput({ ...emptyInstallInputs, ...inputs, method })).toBe(filled);
  });
});
