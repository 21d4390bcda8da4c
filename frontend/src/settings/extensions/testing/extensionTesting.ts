// Records and queries shared by the skills and agents pages' tests.
import { screen } from "@testing-library/react";
import type { Agent, Skill } from "../../../foundation/runtime";
import { jsonBody, type SentRequest } from "../../../foundation/runtime/testing/fetchStub";

export const skill = (name: string, change: Partial<Skill> = {}): Skill => ({
  scope: "global",
  name,
  description: `${name} does things`,
  source: "local",
  status: "ready",
  error: null,
  resource_count: 2,
  git_url: null,
  git_ref: null,
  git_subdirectory: null,
  ...change,
});

export const agent = (name: string, change: Partial<Agent> = {}): Agent => ({
  scope: "global",
  name,
  description: `${name} helps`,
  source: "local",
  version: "1.0.0",
  resource_count: 1,
  content_hash: "0123456789abcdef0123",
  status: "ready",
  error: null,
  effective: true,
  overrides: "",
  overridden_by: "",
  ...change,
});

export const editor = () => screen.getByRole("textbox", { name: /SKILL\.md content|AGENT\.md/ });
/** The JSON bodies of the requests with that method and path, in the order sent. */
export const bodies = (sent: SentRequest[], method: string, path: string) =>
  sent.filter((request) => request.method === method && request.path === path).map(jsonBody);
