// @vitest-environment node
import { invoke, isInShell } from "../../shellBridge";
import { validConversation, validProject } from "../records/testRecords";
import { createRuntimeClient } from "../runtimeClient";
import { jsonBody, jsonReply, stubFetch, withTokens } from "../testing/fetchStub";

vi.mock("../../shellBridge", () => ({
  isInShell: vi.fn(() => true),
  invoke: vi.fn(),
  listen: vi.fn(),
  getAppVersion: vi.fn(),
}));

const opened = () => ({ project: validProject(), conversations: [validConversation()] });

beforeEach(() => {
  vi.mocked(isInShell).mockReturnValue(true);
  vi.mocked(invoke).mockReset();
});
afterEach(() => {
  vi.unstubAllGlobals();
});

describe("project folder chooser", () => {
  it.each([
    { name: "dismissed", answer: null },
    { name: "answered with a list", answer: ["/a", "/b"] },
  ])("yields cancelled without a request when the dialog is $name", async ({ answer }) => {
    vi.mocked(invoke).mockResolvedValue(answer);
    const sent = stubFetch(withTokens(() => jsonReply(opened())));
    await expect(createRuntimeClient().chooseProjectFolder()).resolves.toEqual({ cancelled: true });
    expect(sent).toEqual([]);
  });

  it("opens the chosen folder with exactly one request", async () => {
    vi.mocked(invoke).mockResolvedValue("/home/me/site");
    const sent = stubFetch(withTokens(() => jsonReply(opened())));
    await expect(createRuntimeClient().chooseProjectFolder()).resolves.toEqual({ cancelled: false, ...opened() });
    expect(invoke).toHaveBeenCalledWith("plugin:dialog|open", {
      options: { directory: true, multiple: false, title: "Select Quillmere project folder" },
    });
    const writes = sent.filter((request) => request.method === "POST");
    expect(writes.map((request) => request.path)).toEqual(["/projects/open"]);
    expect(jsonBody(writes[0])).toEqual({ path: "/home/me/site" });
  });

  it("lets the runtime show its own dialog outside the shell", async () => {
    vi.mocked(isInShell).mockReturnValue(false);
    const sent = stubFetch(withTokens(() => jsonReply({ cancelled: false, ...opened() })));
    await expect(createRuntimeClient().chooseProjectFolder()).resolves.toMatchObject({ cancelled: false });
    expect(invoke).not.toHaveBeenCalled();
    expect(sent[1]).toMatchObject({ method: "POST", path: "/projects/choose-folder", body: undefined });
  });

  it("passes a failing dialog's text through", async () => {
    vi.mocked(invoke).mockRejectedValue("dialog unavailable");
    await expect(createRuntimeClient().chooseProjectFolder()).rejects.toBe("dialog unavailable");
  });
});

describe("skill directory and MCP file choosers", () => {
  it.each([
    {
      name: "chooseSkillDirectory",
      choose: () => createRuntimeClient().chooseSkillDirectory(),
      options: { directory: true, multiple: false, title: "Select Skill directory" },
    },
    {
      name: "chooseMcpFile",
      choose: () => createRuntimeClient().chooseMcpFile(),
      options: {
        directory: false,
        multiple: false,
        title: "Select MCP JSON configuration",
        filters: [{ name: "JSON files", extensions: ["json"] }],
      },
    },
  ])("$name returns the chosen path, and null when dismissed", async ({ choose, options }) => {
    const sent = stubFetch(() => jsonReply({}));
    vi.mocked(invoke).mockResolvedValueOnce("/home/me/thing").mockResolvedValueOnce(null);
    await expect(choose()).resolves.toBe("/home/me/thing");
    await expect(choose()).resolves.toBeNull();
    expect(invoke).toHaveBeenCalledWith("plugin:dialog|open", { options });
    expect(sent).toEqual([]);
  });

  it.each([
    { name: "chooseSkillDirectory", path: "/skills/choose-directory", choose: () => createRuntimeClient().chooseSkillDirectory(), reply: { path: "/srv/skill" }, result: "/srv/skill" },
    { name: "chooseMcpFile", path: "/mcp/choose-file", choose: () => createRuntimeClient().chooseMcpFile(), reply: { path: null }, result: null },
  ])("$name asks the runtime outside the shell", async ({ path, choose, reply, result }) => {
    vi.mocked(isInShell).mockReturnValue(false);
    const sent = stubFetch(withTokens(() => jsonReply(reply)));
    await expect(choose()).resolves.toBe(result);
    expect(sent[1]).toMatchObject({ method: "POST", path, body: undefined });
  });
});
