// @vitest-environment node
import {
  readFileUploadAttachment,
  readImageUploadAttachment,
  readMessageAttachment,
  readProjectImageAttachment,
} from "./attachments";
import { readMessage } from "./messages";
import { readRunEventLog } from "./runEvents";
import { readApproval, readRun } from "./runs";
import { invalid, validApproval, validAttachment, validMessage, validRun } from "./testRecords";

describe("message readers", () => {
  it("accepts empty content and null attachments as an empty list", () => {
    const message = readMessage({ ...validMessage(), content: "", attachments: null });
    expect(message).toMatchObject({ content: "", attachments: [], source: null, completed_at: null });
  });

  it("reads an IM source", () => {
    const source = { provider: "feishu", subject_type: "direct", subject_id: "ou_1", sender_name: "Li" };
    expect(readMessage({ ...validMessage(), source }).source).toMatchObject({ ...source, channel_name: null });
  });

  it.each([
    { name: "the role tool", message: { ...validMessage(), role: "tool" }, label: "message response" },
    { name: "content missing", message: { ...validMessage(), content: undefined }, label: "message response" },
    { name: "attachments as an object", message: { ...validMessage(), attachments: {} }, label: "message response attachments" },
    { name: "a source from another provider", message: { ...validMessage(), source: { provider: "slack", subject_type: "direct", subject_id: "x" } }, label: "message response source" },
  ])("refuses a message with $name", ({ message, label }) => {
    expect(() => readMessage(message)).toThrow(invalid(label));
  });
});

describe("attachment readers", () => {
  it.each([
    { name: "a message image that is a PDF becomes a file", read: readMessageAttachment, input: { media_type: "application/pdf" }, kind: "file", width: 640 },
    { name: "a message audio stays audio", read: readMessageAttachment, input: { kind: "audio", media_type: "audio/mpeg" }, kind: "audio", width: 640 },
    { name: "a message attachment with text dimensions gets none", read: readMessageAttachment, input: { width: "640" }, kind: "image", width: null },
    { name: "an image upload of kind document is an image", read: readImageUploadAttachment, input: { kind: "document", media_type: "application/pdf" }, kind: "image", width: 640 },
    { name: "an image upload sent as file stays a file", read: readImageUploadAttachment, input: { kind: "file" }, kind: "file", width: 640 },
    { name: "a file upload of kind image is a file without dimensions", read: readFileUploadAttachment, input: {}, kind: "file", width: null },
    { name: "a file upload of kind video stays video", read: readFileUploadAttachment, input: { kind: "video" }, kind: "video", width: null },
    { name: "a project image is always an image", read: readProjectImageAttachment, input: { kind: "file" }, kind: "image", width: 640 },
  ])("$name", ({ read, input, kind, width }) => {
    const attachment = read({ ...validAttachment(), ...input }, "label");
    expect(attachment).toMatchObject({ kind, width });
  });

  it.each([
    { name: "a project image without height", read: () => readProjectImageAttachment({ ...validAttachment(), height: undefined }), label: "project image attachment response" },
    { name: "an image upload without byte size", read: () => readImageUploadAttachment({ ...validAttachment(), byte_size: "1" }), label: "image attachment response" },
    { name: "a file upload without id", read: () => readFileUploadAttachment({ ...validAttachment(), id: "" }), label: "file attachment response" },
  ])("refuses $name", ({ read, label }) => {
    expect(read).toThrow(invalid(label));
  });
});

describe("run and approval readers", () => {
  it("gives a run without side-effect count 0 and null tool permissions an empty list", () => {
    const run = readRun({ ...validRun(), side_effect_event_count: undefined, capability_summary: { version: "1", approval_required: false, tool_permissions: null } });
    expect(run.side_effect_event_count).toBe(0);
    expect(run.capability_summary?.tool_permissions).toEqual([]);
  });

  it.each([
    { name: "a tool permission without decision", run: { ...validRun(), capability_summary: { version: "1", approval_required: true, tool_permissions: [{ id: "x" }] } }, label: "run response capability_summary tool_permissions item 1" },
    { name: "an unknown execution backend", run: { ...validRun(), capability_summary: { version: "1", approval_required: true, execution_backend: "docker" } }, label: "run response capability_summary" },
    { name: "a text sequence", run: { ...validRun(), sequence: "1" }, label: "run response" },
  ])("refuses a run with $name", ({ run, label }) => {
    expect(() => readRun(run)).toThrow(invalid(label));
  });

  it.each([
    { name: "a status outside the list", approval: { ...validApproval(), status: "expired" } },
    { name: "an action payload that is a list", approval: { ...validApproval(), action_payload: [] } },
  ])("refuses an approval with $name", ({ approval }) => {
    expect(() => readApproval(approval)).toThrow(invalid("approval response"));
  });
});

describe("run event log reader", () => {
  it("normalises events and skips kinds outside the run-event kinds", () => {
    const log = readRunEventLog({
      events: [
        { kind: "assistant_delta", sequence: 1, payload: { text: "Hi" } },
        { kind: "heartbeat", sequence: 2, payload: {} },
        { kind: "tool.started", sequence: "3", payload: [] },
        { kind: "end" },
      ],
    });
    expect(log.events).toEqual([
      { kind: "assistant_delta", sequence: 1, payload: { text: "Hi" } },
      { kind: "tool.started", sequence: null, payload: {} },
      { kind: "end", sequence: null, payload: {} },
    ]);
  });

  it.each([
    { name: "an item without kind", log: { events: [{ sequence: 1 }] }, label: "run event log response event" },
    { name: "an item that is not an object", log: { events: ["completed"] }, label: "run event log response event" },
    { name: "events that are not a list", log: { events: null }, label: "run event log response events" },
  ])("refuses $name", ({ log, label }) => {
    expect(() => readRunEventLog(log)).toThrow(invalid(label));
  });
});
