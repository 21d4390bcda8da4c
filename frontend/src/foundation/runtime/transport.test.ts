// @vitest-environment node
import { ApiError } from "./apiError";
import { createRuntimeClient } from "./runtimeClient";
import { createTransport } from "./transport";
import { defaultConnection } from "./connection";
import { jsonReply, requestsTo, stubFetch, withTokens } from "./testing/fetchStub";
import { INVALID_TOKEN_MESSAGE } from "./writeToken";

const project = { id: "p1", canonical_path: "/home/me/p1", display_name: "p1", trust_state: "trusted", archived: false, removed: false };

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("the write token", () => {
  it("is fetched once for two concurrent first writes, and both carry it", async () => {
    const sent = stubFetch(withTokens(() => jsonReply(project)));
    const client = createRuntimeClient();
    await Promise.all([client.archiveProject("p1"), client.restoreProject("p1")]);
    expect(requestsTo(sent, "/runtime/request-token")).toHaveLength(1);
    expect(sent.filter((request) => request.method === "POST").map((request) => request.token)).toEqual(["token-1", "token-1"]);
  });

  it("is forgotten after a 403, and the repeated write's reply is returned", async () => {
    let archiveCalls = 0;
    const sent = stubFetch(
      withTokens(() => (++archiveCalls === 1 ? jsonReply({ detail: "stale token" }, 403) : jsonReply({ ...project, archived: true }))),
    );
    const result = await createRuntimeClient().archiveProject("p1");
    expect(result.archived).toBe(true);
    expect(requestsTo(sent, "/projects/p1/archive").map((request) => request.token)).toEqual(["token-1", "token-2"]);
  });

  it("fails with ApiError 403 after exactly two sends when the write is refused twice", async () => {
    const sent = stubFetch(withTokens(() => jsonReply({ detail: "Forbidden write" }, 403)));
    const failure = createRuntimeClient().deleteConversation("c1");
    await expect(failure).rejects.toBeInstanceOf(ApiError);
    await expect(failure).rejects.toMatchObject({ status: 403, message: "Forbidden write" });
    expect(requestsTo(sent, "/conversations/c1").map((request) => request.token)).toEqual(["token-1", "token-2"]);
  });

  it("repeats a forced-token read after a 403 like a write", async () => {
    let calls = 0;
    const sent = stubFetch(withTokens(() => (++calls === 1 ? jsonReply({}, 403) : jsonReply({ api_key: "k" }))));
    await expect(createRuntimeClient().profileApiKey("p1")).resolves.toEqual({ api_key: "k" });
    expect(requestsTo(sent, "/model-profiles/p1/api-key").map((request) => [request.method, request.token])).toEqual([
      ["GET", "token-1"],
      ["GET", "token-2"],
    ]);
  });

  it("is never sent with a GET unless forced, and a 403 to such a GET fails at once", async () => {
    const sent = stubFetch(withTokens(() => jsonReply({ detail: "no" }, 403, "Forbidden")));
    await expect(createRuntimeClient().projects()).rejects.toMatchObject({ name: "ApiError", status: 403 });
    expect(sent.map((request) => [request.path, request.token])).toEqual([["/projects?state=active", null]]);
  });

  it("keeps the caller's other headers and replaces a token the caller set", async () => {
    const sent = stubFetch(withTokens(() => jsonReply({})));
    const transport = createTransport(defaultConnection());
    await transport.runtimeRequest("/x", { method: "post", headers: { "X-Quillmere-Request-Token": "mine", "X-Extra": "1" } });
    expect(sent[1]).toMatchObject({ method: "post", token: "token-1" });
    expect(sent[1]?.headers.get("X-Extra")).toBe("1");
  });

  it.each([
    { name: "a refused token request", reply: () => jsonReply({ detail: "Runtime locked" }, 500), message: "Runtime locked" },
    { name: "an empty token", reply: () => jsonReply({ token: "" }), message: INVALID_TOKEN_MESSAGE },
    { name: "a token that is not text", reply: () => jsonReply({ token: 5 }), message: INVALID_TOKEN_MESSAGE },
  ])("fails the write with a plain error after $name, and the next write asks again", async ({ reply, message }) => {
    let tokenCalls = 0;
    stubFetch((request) => {
      if (request.path !== "/runtime/request-token") return jsonReply(project);
      return ++tokenCalls === 1 ? reply() : jsonReply({ token: "fresh" });
    });
    const client = createRuntimeClient();
    const failure = client.archiveProject("p1");
    await expect(failure).rejects.toThrow(message);
    await expect(failure).rejects.not.toBeInstanceOf(ApiError);
    await expect(client.archiveProject("p1")).resolves.toEqual(project);
    expect(tokenCalls).toBe(2);
  });
});

describe("replies", () => {
  it("fails a 2xx with an empty body with the parse error, although the runtime did the work", async () => {
    stubFetch(withTokens(() => new Response(null, { status: 204 })));
    // By name: the parse error is made by the fetch implementation, which may belong to another realm than the test.
    await expect(createRuntimeClient().deleteProject("p1")).rejects.toHaveProperty("name", "SyntaxError");
  });

  it("passes a network failure through unchanged", async () => {
    const failure = new TypeError("Failed to fetch");
    vi.stubGlobal("fetch", vi.fn().mockRejectedValue(failure));
    await expect(createRuntimeClient().projects()).rejects.toBe(failure);
  });

  it("hands an unvalidated reply on as the runtime sent it", async () => {
    const catalog = { base_url: "http://x", models: ["m"], capabilities: [], extra: 1 };
    stubFetch(() => jsonReply(catalog));
    await expect(createRuntimeClient().profileModels("p1")).resolves.toEqual(catalog);
  });

  it("gives the reader's error when a validated reply is malformed", async () => {
    stubFetch(() => jsonReply([project, { ...project, archived: "no" }]));
    await expect(createRuntimeClient().projects("archived")).rejects.toThrow(
      "The local Runtime returned an invalid project list response item 2. Restart the backend and try again.",
    );
  });
});
