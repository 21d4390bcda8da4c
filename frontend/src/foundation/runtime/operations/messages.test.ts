// @vitest-environment node
import { validAttachment } from "../records/testRecords";
import { createRuntimeClient } from "../runtimeClient";
import { jsonBody, jsonReply, stubFetch, withTokens } from "../testing/fetchStub";

const OUTDATED = "The local Runtime returned an outdated message response. Restart the backend and try again.";

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("send", () => {
  it("sends exactly content, capability_refs and attachment_ids without an agent mode", async () => {
    const sent = stubFetch(withTokens(() => jsonReply({ message: { id: "m1" }, run: { id: "r1" }, queued: false })));
    await createRuntimeClient().send("c1", "Hello");
    expect(sent[1]).toMatchObject({ method: "POST", path: "/conversations/c1/messages", token: "token-1" });
    expect(jsonBody(sent[1])).toEqual({ content: "Hello", capability_refs: [], attachment_ids: [] });
  });

  it("adds the agent mode and the explicit agent when given", async () => {
    const sent = stubFetch(withTokens(() => jsonReply({ message: { id: "m1" }, run: { id: "r1" }, queued: true })));
    await createRuntimeClient().send("c1", "", ["mcp:global:fs"], ["a1"], "delegate", "reviewer");
    expect(jsonBody(sent[1])).toEqual({
      content: "",
      capability_refs: ["mcp:global:fs"],
      attachment_ids: ["a1"],
      agent_mode: "delegate",
      explicit_agent: "reviewer",
    });
  });

  it("returns a reply with both ids and a boolean queued unchanged, whatever else it lacks", async () => {
    const reply = { message: { id: "m1" }, run: { id: "r1" }, queued: false };
    stubFetch(withTokens(() => jsonReply(reply)));
    await expect(createRuntimeClient().send("c1", "Hi")).resolves.toEqual(reply);
  });

  it.each([
    { name: "queued as text", reply: { message: { id: "m1" }, run: { id: "r1" }, queued: "no" } },
    { name: "an empty message id", reply: { message: { id: "" }, run: { id: "r1" }, queued: false } },
    { name: "no run", reply: { message: { id: "m1" }, queued: false } },
  ])("fails with the outdated-reply text for $name", async ({ reply }) => {
    stubFetch(withTokens(() => jsonReply(reply)));
    await expect(createRuntimeClient().send("c1", "Hi")).rejects.toThrow(OUTDATED);
  });
});

describe("uploads", () => {
  it.each([
    { name: "an unnamed image", upload: "uploadImageAttachment", file: new Blob(["x"], { type: "image/png" }), path: "/conversations/c1/attachments/images", fileName: "image" },
    { name: "an unnamed file", upload: "uploadFileAttachment", file: new Blob(["x"]), path: "/conversations/c1/attachments/files", fileName: "attachment" },
    { name: "a named file", upload: "uploadFileAttachment", file: new File(["x"], "report.pdf"), path: "/conversations/c1/attachments/files", fileName: "report.pdf" },
  ] as const)("sends $name as the multipart field file under its name", async ({ upload, file, path, fileName }) => {
    const sent = stubFetch(withTokens(() => jsonReply(validAttachment())));
    await createRuntimeClient()[upload]("c1", file);
    expect(sent[1]).toMatchObject({ method: "POST", path, token: "token-1" });
    expect(sent[1]?.headers.has("Content-Type")).toBe(false);
    const form = sent[1]?.body as FormData;
    expect((form.get("file") as File).name).toBe(fileName);
  });

  it("reads a file upload reply of kind image as a file without dimensions", async () => {
    stubFetch(withTokens(() => jsonReply(validAttachment())));
    await expect(createRuntimeClient().uploadFileAttachment("c1", new Blob(["x"]))).resolves.toMatchObject({ kind: "file", width: null, height: null });
  });

  it("sends a voice recording to the encoded conversation path and returns the text", async () => {
    const sent = stubFetch(withTokens(() => jsonReply({ text: "hello there" })));
    const recording = new File(["x"], "voice-1.weba", { type: "audio/webm" });
    await expect(createRuntimeClient().transcribeVoiceInput("c/1", recording)).resolves.toBe("hello there");
    expect(sent[1]?.path).toBe("/conversations/c%2F1/voice-transcriptions");
    expect(((sent[1]?.body as FormData).get("file") as File).name).toBe("voice-1.weba");
  });

  it("refuses an empty transcription", async () => {
    stubFetch(withTokens(() => jsonReply({ text: "" })));
    await expect(createRuntimeClient().transcribeVoiceInput("c1", new File(["x"], "v.weba"))).rejects.toThrow(
      "The local Runtime returned an invalid voice transcription. Restart the backend and try again.",
    );
  });

  it("snapshots a project image with a JSON body and requires its dimensions", async () => {
    const sent = stubFetch(withTokens(() => jsonReply({ ...validAttachment(), height: undefined })));
    await expect(createRuntimeClient().snapshotProjectImageAttachment("c1", "p1", "img/a.png")).rejects.toThrow(
      "The local Runtime returned an invalid project image attachment response. Restart the backend and try again.",
    );
    expect(sent[1]?.path).toBe("/conversations/c1/attachments/from-project-image");
    expect(jsonBody(sent[1])).toEqual({ project_id: "p1", path: "img/a.png" });
  });
});
