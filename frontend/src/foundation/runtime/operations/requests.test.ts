// @vitest-environment node
import { createRuntimeClient, type RuntimeClient } from "../runtimeClient";
import { jsonReply, stubFetch, withTokens } from "../testing/fetchStub";

interface Row {
  call: (client: RuntimeClient) => Promise<unknown>;
  method: string;
  path: string;
  /** The JSON body; undefined for a request without body. */
  body?: unknown;
  token: boolean;
}

const GET = (path: string, call: Row["call"], token = false): Row => ({ call, method: "GET", path, token });
const write = (method: string, path: string, call: Row["call"], body?: unknown): Row => ({ call, method, path, body, token: true });

const server = {
  scope: "project" as const,
  server_id: "fs",
  project_id: "p 1",
  transport: "stdio" as const,
  command: "npx",
  args: ["-y", "fs"],
  env: {},
  headers: {},
  enabled: true,
  trusted: true,
  reuse_scope: "project" as const,
  tool_allowlist: [],
  tool_denylist: [],
  replace: false,
  replace_env: false,
  replace_headers: false,
};

const rows: Record<string, Row> = {
  // Projects: ids raw, the list state raw.
  "projects without a state asks for the active list": GET("/projects?state=active", (c) => c.projects()),
  "projects keeps the state raw": GET("/projects?state=removed", (c) => c.projects("removed")),
  "reorderProjects sends an empty id list as a list": write("PUT", "/projects/order", (c) => c.reorderProjects("active", []), { state: "active", project_ids: [] }),
  "openProject posts the folder path": write("POST", "/projects/open", (c) => c.openProject("/home/me/a b"), { path: "/home/me/a b" }),
  "project inserts a raw id": GET("/projects/p1", (c) => c.project("p1")),
  "renameProject sends display_name": write("PATCH", "/projects/p1", (c) => c.renameProject("p1", "Site"), { display_name: "Site" }),
  "restoreProjectToList posts without body": write("POST", "/projects/p1/restore-to-list", (c) => c.restoreProjectToList("p1")),
  "deleteProject deletes without body": write("DELETE", "/projects/p1", (c) => c.deleteProject("p1")),
  // Conversations and runs: ids raw.
  "conversations encodes the state": GET("/projects/p1/conversations?state=archived", (c) => c.conversations("p1", "archived")),
  "createConversation without body posts {}": write("POST", "/projects/p1/conversations", (c) => c.createConversation("p1"), {}),
  "createConversation with an unknown model posts model_id null": write(
    "POST",
    "/projects/p1/conversations",
    (c) => c.createConversation("p1", { model_profile_id: "mp1", model_id: null }),
    { model_profile_id: "mp1", model_id: null },
  ),
  "contextUsage with an empty draft posts {}": write("POST", "/conversations/c1/context-usage", (c) => c.contextUsage("c1", ""), {}),
  "contextUsage sends a draft": write("POST", "/conversations/c1/context-usage", (c) => c.contextUsage("c1", "Hi"), { draft: "Hi" }),
  "deleteImageAttachment sends both ids raw": write("DELETE", "/conversations/c1/attachments/a/b", (c) => c.deleteImageAttachment("c1", "a/b")),
  "decideApproval posts the decision": write("POST", "/approvals/ap1/decision", (c) => c.decideApproval("ap1", "approve"), { decision: "approve" }),
  "cancel posts without body": write("POST", "/runs/r1/cancel", (c) => c.cancel("r1")),
  "runEventLog reads the run's log": GET("/runs/r1/event-log", (c) => c.runEventLog("r1")),
  "saveConversationPermissionPreset puts the preset": write("PUT", "/conversations/c1/permission-policy", (c) => c.saveConversationPermissionPreset("c1", "controlled"), { preset: "controlled" }),
  "projectPermissionPolicy reads without token": GET("/projects/p1/permission-policy", (c) => c.projectPermissionPolicy("p1")),
  // Resources: paths component-encoded in queries.
  "tree of the root sends an empty path and offset 0": GET("/projects/p1/tree?path=&offset=0", (c) => c.tree("p1")),
  "tree encodes the folder path": GET("/projects/p1/tree?path=src%2Fa%20b&offset=40", (c) => c.tree("p1", "src/a b", 40)),
  "resourceMetadata encodes & and #": GET("/projects/p1/resources/metadata?path=a%26b%23c", (c) => c.resourceMetadata("p1", "a&b#c")),
  "deleteResource sends the path in the query": write("DELETE", "/projects/p1/resources?path=docs%2Fold.md", (c) => c.deleteResource("p1", "docs/old.md")),
  "saveResourceContent sends the revision back unchanged": write(
    "PUT",
    "/projects/p1/resources/content",
    (c) => c.saveResourceContent("p1", "a.md", "text", { etag: 3 }),
    { path: "a.md", content: "text", expected_revision: { etag: 3 } },
  ),
  "renameResource sends new_name": write("POST", "/projects/p1/resources/rename", (c) => c.renameResource("p1", "a.md", "b.md"), { path: "a.md", new_name: "b.md" }),
  "localPreviewContent encodes a Windows path": GET("/local-preview/content?path=C%3A%5CUsers%5Cme%5Ca.txt", (c) => c.localPreviewContent("C:\\Users\\me\\a.txt")),
  "openAttachmentExternally posts without body": write("POST", "/attachments/a1/open", (c) => c.openAttachmentExternally("a1")),
  "openExternalUrl posts the address": write("POST", "/external/open", (c) => c.openExternalUrl("https://example.org/?q=1"), { url: "https://example.org/?q=1" }),
  // Model profiles: ids raw, model ids encoded in queries.
  "profileApiKey forces the token": GET("/model-profiles/mp1/api-key", (c) => c.profileApiKey("mp1"), true),
  "setDefaultProfile posts without body": write("POST", "/model-profiles/mp1/default", (c) => c.setDefaultProfile("mp1")),
  "deleteModelCapability encodes / and ?": write("DELETE", "/model-profiles/mp1/model-capabilities?model_id=org%2Fmodel%3Fv2", (c) => c.deleteModelCapability("mp1", "org/model?v2")),
  "autoModelCapability posts the model id": write("POST", "/model-profiles/mp1/model-capabilities/auto", (c) => c.autoModelCapability("mp1", "m"), { model_id: "m" }),
  // Settings.
  "saveApplicationSettings sends only the member given": write("PUT", "/application-settings", (c) => c.saveApplicationSettings({ persist_im_bindings: false }), { persist_im_bindings: false }),
  "saveWebSettings clears a key without sending one": write(
    "PUT",
    "/web-settings",
    (c) => c.saveWebSettings({ provider: "tavily", max_search_calls_per_run: 5, clear_tavily_api_key: true }),
    { provider: "tavily", max_search_calls_per_run: 5, clear_tavily_api_key: true },
  ),
  "deepseekApiKey forces the token": GET("/web-settings/deepseek-api-key", (c) => c.deepseekApiKey(), true),
  "environmentVariableValue encodes the name and forces the token": GET("/environment-settings/A%2FB/value", (c) => c.environmentVariableValue("A/B"), true),
  "deleteEnvironmentVariable encodes the name": write("DELETE", "/environment-settings/A%2FB", (c) => c.deleteEnvironmentVariable("A/B")),
  "restartPublisherService posts without body": write("POST", "/publication-settings/service/restart", (c) => c.restartPublisherService()),
  // Audio, video and OCR profiles: only OCR ids are encoded.
  "activateAudioTranscriptionProfile keeps the id raw": write("POST", "/audio-transcription-profiles/a/b/activate", (c) => c.activateAudioTranscriptionProfile("a/b")),
  "videoUnderstandingProfileApiKey keeps the id raw and forces the token": GET("/video-understanding-profiles/v/1/api-key", (c) => c.videoUnderstandingProfileApiKey("v/1"), true),
  "ocrProfileApiKey encodes the id": GET("/ocr-profiles/o%2F1/api-key", (c) => c.ocrProfileApiKey("o/1"), true),
  "deleteOcrProfile encodes the id": write("DELETE", "/ocr-profiles/o%2F1", (c) => c.deleteOcrProfile("o/1")),
  // IM: ids encoded, except imBindings.
  "imBindingsMany with no ids keeps a bare ?": GET("/im/bindings?", (c) => c.imBindingsMany([])),
  "imBindingsMany repeats the ids form-encoded in order": GET("/im/bindings?conversation_ids=c+2&conversation_ids=c1", (c) => c.imBindingsMany(["c 2", "c1"])),
  "imBindings keeps the id raw": GET("/im/conversations/c/1/bindings", (c) => c.imBindings("c/1")),
  "imFeishuRecipients with blanks and all has no query": GET("/im/channels/feishu/ch%2F1/recipients", (c) => c.imFeishuRecipients("ch/1", "   ", "all")),
  "imFeishuRecipients form-encodes the trimmed search": GET("/im/channels/feishu/ch1/recipients?query=Li+Lei&subject_type=group", (c) => c.imFeishuRecipients("ch1", " Li Lei ", "group")),
  "saveImFeishuChannel without an id creates": write("POST", "/im/channels/feishu", (c) => c.saveImFeishuChannel(null, { name: "b", app_id: "a", app_secret: "", enabled: false }), { name: "b", app_id: "a", app_secret: "", enabled: false }),
  "saveImFeishuChannel with an id patches it encoded": write("PATCH", "/im/channels/feishu/ch%2F1", (c) => c.saveImFeishuChannel("ch/1", { name: "b", app_id: "a", app_secret: "", enabled: true }), { name: "b", app_id: "a", app_secret: "", enabled: true }),
  "setImFeishuChannelEnabled patches enabled": write("PATCH", "/im/channels/feishu/ch1/enabled", (c) => c.setImFeishuChannelEnabled("ch1", true), { enabled: true }),
  "proactiveBindImEndpoint writes the provider first": write(
    "POST",
    "/im/conversations/c%201/im/proactive-bind",
    (c) => c.proactiveBindImEndpoint("c 1", { channel_id: "ch1", subject_type: "direct", subject_id: "ou", display_name: "Li", text: "Hi" }),
    { provider: "feishu", channel_id: "ch1", subject_type: "direct", subject_id: "ou", display_name: "Li", text: "Hi" },
  ),
  "unbindImEndpoint without a key removes every binding": write("DELETE", "/im/conversations/c1/bindings", (c) => c.unbindImEndpoint("c1")),
  "unbindImEndpoint encodes the key in the query": write("DELETE", "/im/conversations/c1/bindings?endpoint_key=%5B%22a%2Fb%26c%22%5D", (c) => c.unbindImEndpoint("c1", '["a/b&c"]')),
  "retryImJoin encodes the key in the path": write("POST", "/im/conversations/c1/bindings/a%2Fb%26c/retry-join", (c) => c.retryImJoin("c1", "a/b&c")),
  "imRunDeliveries encodes the run id": GET("/im/runs/r%2F1/deliveries", (c) => c.imRunDeliveries("r/1")),
  // MCP: scope raw, server and connection ids encoded.
  "mcpServers without a project keeps a bare ?": GET("/mcp/servers?", (c) => c.mcpServers()),
  "mcpServers form-encodes the project id": GET("/mcp/servers?project_id=p+1", (c) => c.mcpServers("p 1")),
  "availableMcpServers component-encodes the project id": GET("/mcp/servers?project_id=p%201", (c) => c.availableMcpServers("p 1")),
  "availableMcpServers without a project has no query": GET("/mcp/servers", (c) => c.availableMcpServers(null)),
  "mcpServerSettings without revealing keeps a bare ? and no token": GET("/mcp/servers/global/fs%2F1/settings?", (c) => c.mcpServerSettings("global", "fs/1")),
  "mcpServerSettings revealing adds reveal_sensitive and the token": GET("/mcp/servers/project/fs/settings?project_id=p+1&reveal_sensitive=true", (c) => c.mcpServerSettings("project", "fs", "p 1", true), true),
  "mcpServerConfig revealing carries the token": GET("/mcp/servers/global/fs/config?reveal_sensitive=true", (c) => c.mcpServerConfig("global", "fs", null, true), true),
  "saveMcpServerConfig leaves out an unset project": write("PUT", "/mcp/servers/global/fs/config", (c) => c.saveMcpServerConfig("global", "fs", { command: "x" }), { config: { command: "x" } }),
  "saveMcpServer posts the server": write("POST", "/mcp/servers", (c) => c.saveMcpServer(server), server),
  "installMcpNpmGlobal trims and leaves out an empty command": write(
    "POST",
    "/mcp/servers/install-npm-global",
    (c) => c.installMcpNpmGlobal({ package_name: " pkg ", command: "  ", server }),
    { package_name: "pkg", server },
  ),
  "deleteMcpServer sends the project in the query": write("DELETE", "/mcp/servers/project/fs?project_id=p%26q", (c) => c.deleteMcpServer("project", "fs", "p&q")),
  "closeMcpServerConnection encodes the connection id": write("POST", "/mcp/servers/global/fs/connections/k%2F1/close", (c) => c.closeMcpServerConnection("global", "fs", "k/1")),
  "closeAllMcpServerConnections posts without body": write("POST", "/mcp/servers/global/fs/connections/close-all", (c) => c.closeAllMcpServerConnections("global", "fs")),
  "readMcpImportFile posts the source path": write("POST", "/mcp/import-file-content", (c) => c.readMcpImportFile("/tmp/a.json"), { source_path: "/tmp/a.json" }),
  "mcpServerConnections reads with the project": GET("/mcp/servers/project/fs/connections?project_id=p1", (c) => c.mcpServerConnections("project", "fs", "p1")),
  // Skills and agents: scope raw, names encoded.
  "skills with a project adds it to the query": GET("/skills?project_id=p%26q", (c) => c.skills("p&q")),
  "skill encodes a name with a space": GET("/skills/global/my%20skill", (c) => c.skill("global", "my skill")),
  "saveAgent leaves out an unset project": write("PUT", "/agents/global/a%2Fb", (c) => c.saveAgent("global", "a/b", "text"), { content: "text" }),
  "refreshGitSkill for a global skill posts {}": write("POST", "/skills/global/s/refresh", (c) => c.refreshGitSkill("global", "s"), {}),
  "refreshGitAgent carries the project in the body": write("POST", "/agents/project/a/refresh", (c) => c.refreshGitAgent("project", "a", "p1"), { project_id: "p1" }),
  "installGitSkill posts the request as given": write(
    "POST",
    "/skills/install/git",
    (c) => c.installGitSkill({ scope: "global", url: "https://git.example/s.git", replace: true }),
    { scope: "global", url: "https://git.example/s.git", replace: true },
  ),
  "openAgentDirectory sends the project in the query": write("POST", "/agents/project/a/open-directory?project_id=p1", (c) => c.openAgentDirectory("project", "a", "p1")),
  // Schedules.
  "scheduleRuns defaults the limit to 10": GET("/schedules/t1/runs?limit=10", (c) => c.scheduleRuns("t1")),
  "previewSchedule encodes the cron and the zone": GET("/schedules/preview?cron=0%209%20*%20*%201-5&timezone=America%2FNew_York", (c) => c.previewSchedule("0 9 * * 1-5", "America/New_York")),
  "createSchedule writes the two ids first, null for a new chat": write(
    "POST",
    "/schedules",
    (c) => c.createSchedule({ name: "n", cron: "* * * * *", prompt: "p", timezone: "UTC", catch_up: false, capability_refs: [], project_id: "p1", conversation_id: null }),
    { project_id: "p1", conversation_id: null, name: "n", cron: "* * * * *", prompt: "p", timezone: "UTC", catch_up: false, capability_refs: [] },
  ),
  "updateSchedule switches with enabled alone": write("PATCH", "/schedules/t1", (c) => c.updateSchedule("t1", { enabled: false }), { enabled: false }),
  "runScheduleNow posts without body": write("POST", "/schedules/t1/run", (c) => c.runScheduleNow("t1")),
};

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("requests of the runtime operations", () => {
  it.each(Object.entries(rows))("%s", async (_title, { call, method, path, body, token }) => {
    const sent = stubFetch(withTokens(() => jsonReply({})));
    // Only the request matters here; most replies would fail their readers.
    await call(createRuntimeClient()).catch(() => undefined);
    const request = sent.filter((candidate) => candidate.path !== "/runtime/request-token").at(-1);
    expect(request).toMatchObject({ method, path });
    expect(request?.token !== null).toBe(token);
    if (body === undefined) {
      expect(request?.body ?? undefined).toBeUndefined();
      expect(request?.headers.has("Content-Type")).toBe(false);
    } else {
      expect(request?.headers.get("Content-Type")).toBe("application/json");
      expect(JSON.parse(String(request?.body))).toEqual(body);
    }
  });

  it("sends a JSON body's member set to null as null", async () => {
    const sent = stubFetch(withTokens(() => jsonReply({})));
    await createRuntimeClient().saveModelCapability("mp1", { model_id: "m", context_window: null, vision_state: "unknown" });
    expect(JSON.parse(String(sent[1]?.body))).toEqual({ model_id: "m", context_window: null, vision_state: "unknown" });
  });
});

describe("abort signals", () => {
  it("hands cancel a timeout signal and the reads their caller's signal", async () => {
    const sent = stubFetch(withTokens(() => jsonReply({})));
    const client = createRuntimeClient();
    const controller = new AbortController();
    await client.cancel("r1");
    await client.conversation("c1", controller.signal).catch(() => undefined);
    await client.contextUsage("c1", "", controller.signal);
    expect(sent[1]?.init?.signal).toBeInstanceOf(AbortSignal);
    expect(sent[1]?.init?.signal).not.toBe(controller.signal);
    expect(sent[2]?.init?.signal).toBe(controller.signal);
    expect(sent[3]?.init?.signal).toBe(controller.signal);
  });

  it("sends a conversation read without options when no signal is given", async () => {
    const sent = stubFetch(() => jsonReply({}));
    await createRuntimeClient().conversation("c1").catch(() => undefined);
    expect(sent[0]?.init).toBeUndefined();
  });
});

describe("address builders", () => {
  const client = createRuntimeClient();

  it.each([
    ["resourceBlobUrl", client.resourceBlobUrl("p1", "img/a b.png"), "http://127.0.0.1:8767/projects/p1/resources/blob?path=img%2Fa%20b.png"],
    ["localPreviewBlobUrl", client.localPreviewBlobUrl("/tmp/a#b.pdf"), "http://127.0.0.1:8767/local-preview/blob?path=%2Ftmp%2Fa%23b.pdf"],
    ["attachmentBlobUrl", client.attachmentBlobUrl("a1"), "http://127.0.0.1:8767/attachments/a1/blob"],
    ["attachmentPreviewUrl", client.attachmentPreviewUrl("a1"), "http://127.0.0.1:8767/attachments/a1/blob"],
    ["resourcePreviewUrl", client.resourcePreviewUrl("p1", "site/a?b#c.html"), "http://localhost:8767/projects/p1/resources/preview/site/a%3Fb%23c.html"],
    ["resourcePreviewUrl of a path beginning with /", client.resourcePreviewUrl("p1", "/a.html"), "http://localhost:8767/projects/p1/resources/preview//a.html"],
    ["localPreviewUrl of a Windows path", client.localPreviewUrl("C:\\Users\\me\\a b.html"), "http://localhost:8767/local-preview/preview/C%3A/Users/me/a%20b.html"],
  ])("%s gives the runtime address", (_name, url, expected) => {
    expect(url).toBe(expected);
  });
});
