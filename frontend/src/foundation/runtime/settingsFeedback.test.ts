import { isCreateEndpoint, SETTINGS_FEEDBACK_EVENT, settingsFeedbackKind } from "./settingsFeedback";
import { createRuntimeClient } from "./runtimeClient";
import { jsonReply, stubFetch, withTokens } from "./testing/fetchStub";

describe("settingsFeedbackKind", () => {
  it.each([
    ["PUT", "/web-settings", "saved"],
    ["POST", "/mcp/servers", "saved"],
    ["POST", "/mcp/servers/global/a/test", "completed"],
    ["POST", "/mcp/import-file-content", "completed"],
    ["POST", "/publication-settings/service/restart", "completed"],
    ["POST", "/model-profiles/p1/default", "saved"],
    ["POST", "/model-profiles", "saved"],
    ["POST", "/schedules", "saved"],
    ["POST", "/schedules/t1/run", "completed"],
    ["POST", "/im/channels/feishu", "saved"],
    ["PATCH", "/im/channels/feishu/c1/enabled", "saved"],
    ["POST", "/ocr-profiles/o1/activate", "completed"],
    ["DELETE", "/model-profiles/p1/model-capabilities?model_id=a%2Fb", "deleted"],
    ["DELETE", "/environment-settings/NAME", "deleted"],
    ["PUT", "/projects/p1/permission-policy", "saved"],
    ["PUT", "/conversations/c1/permission-policy", "saved"],
    ["PUT", "/skills/global/my%20skill", "saved"],
    ["POST", "/agents/install/git", "completed"],
    ["POST", "/skills/choose-directory", null],
    ["POST", "/agents/choose-directory", null],
    ["POST", "/mcp/choose-file", null],
    ["POST", "/model-profiles/models/preview", null],
    ["POST", "/model-profiles/models/detect-protocol", null],
    ["POST", "/conversations/c1/messages", null],
    ["POST", "/projects/p1/archive", null],
    ["PUT", "/projects//permission-policy", null],
    ["PUT", "/projects/p1/sub/permission-policy", null],
    ["POST", "/skillset", null],
    ["POST", "/external/open", null],
    ["GET", "/web-settings", null],
    ["GET", "/web-settings/tavily-api-key", null],
  ])("%s %s raises %s", (method, path, kind) => {
    expect(settingsFeedbackKind(path, method)).toBe(kind);
  });

  it.each([
    ["/schedules", true],
    ["/model-profiles/p1/default", true],
    ["/model-profiles//default", false],
    ["/mcp/servers/import", false],
    ["/im/channels/feishu/c1", false],
  ])("isCreateEndpoint(%s) is %s", (path, expected) => {
    expect(isCreateEndpoint(path)).toBe(expected);
  });
});

describe("settings feedback after runtime calls", () => {
  const received: string[] = [];
  const record = (event: Event) => received.push(String((event as CustomEvent<string>).detail));

  beforeEach(() => {
    received.length = 0;
    window.addEventListener(SETTINGS_FEEDBACK_EVENT, record);
  });
  afterEach(() => {
    window.removeEventListener(SETTINGS_FEEDBACK_EVENT, record);
    vi.unstubAllGlobals();
  });

  it("raises the kind on the window once the reply was read", async () => {
    stubFetch(withTokens(() => jsonReply({ auto_compact_threshold: 0.8 })));
    await createRuntimeClient().saveContextSettings({ auto_compact_threshold: 0.8 });
    expect(received).toEqual(["saved"]);
  });

  it("raises nothing for a read that carries the token", async () => {
    stubFetch(withTokens(() => jsonReply({ api_key: "secret" })));
    await createRuntimeClient().tavilyApiKey();
    expect(received).toEqual([]);
  });

  it("raises nothing when the reply fails its reader, although the runtime stored the change", async () => {
    stubFetch(withTokens(() => jsonReply({ id: "t1" })));
    await expect(createRuntimeClient().updateSchedule("t1", { enabled: false })).rejects.toThrow(
      "The local Runtime returned an invalid scheduled task response. Restart the backend and try again.",
    );
    expect(received).toEqual([]);
  });

  it("raises nothing when the runtime refuses the write", async () => {
    stubFetch(withTokens(() => jsonReply({ detail: "no" }, 400)));
    await expect(createRuntimeClient().deleteProfile("p1")).rejects.toThrow("no");
    expect(received).toEqual([]);
  });
});
