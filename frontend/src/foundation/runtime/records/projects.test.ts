// @vitest-environment node
import {
  readConversation,
  readConversationDetail,
  readConversationList,
  readOpenProjectResponse,
  readProject,
  readProjectFolderResponse,
  readProjectResource,
} from "./projects";
import { invalid, validApproval, validConversation, validMessage, validProject, validRun } from "./testRecords";

describe("project and conversation readers", () => {
  it("keeps exactly the named fields of a project", () => {
    expect(readProject({ ...validProject(), extra: "dropped" })).toEqual(validProject());
  });

  it.each([
    { name: "a project without canonical_path", read: () => readProject({ ...validProject(), canonical_path: "" }), label: "project response" },
    { name: "a project whose archived is text", read: () => readProject({ ...validProject(), archived: "false" }), label: "project response" },
    { name: "a conversation in the deleted state", read: () => readConversation({ ...validConversation(), lifecycle_state: "deleted" }), label: "chat response" },
    {
      name: "a deleted conversation inside a list",
      read: () => readConversationList([validConversation(), validConversation(), { ...validConversation(), lifecycle_state: "deleted" }]),
      label: "chat list response item 3",
    },
    { name: "a conversation whose model_id is a number", read: () => readConversation({ ...validConversation(), model_id: 4 }), label: "chat response" },
    { name: "a list that is an object", read: () => readConversationList({}), label: "chat list response" },
    {
      name: "an open-project reply with a bad project",
      read: () => readOpenProjectResponse({ project: { ...validProject(), id: 1 }, conversations: [] }),
      label: "open project response project",
    },
    {
      name: "an open-project reply with a bad conversation",
      read: () => readOpenProjectResponse({ project: validProject(), conversations: [{}] }),
      label: "open project response chats item 1",
    },
    { name: "a folder reply without cancelled", read: () => readProjectFolderResponse({ project: validProject() }), label: "project folder response" },
    { name: "a resource of kind link", read: () => readProjectResource({ kind: "link", name: "a", path: "a" }), label: "project resource response" },
    {
      name: "a detail message without id",
      read: () =>
        readConversationDetail({
          conversation: validConversation(),
          messages: [validMessage(), { ...validMessage(), id: "" }],
          runs: [],
          approvals: [],
          artifacts: [],
        }),
      label: "chat detail messages item 2",
    },
    {
      name: "a detail message attachment without a name",
      read: () =>
        readConversationDetail({
          conversation: validConversation(),
          messages: [validMessage(), { ...validMessage(), attachments: [{ ...validMessage().attachments[0], original_name: null }] }],
          runs: [],
          approvals: [],
          artifacts: [],
        }),
      label: "chat detail messages item 2 attachments item 1",
    },
    {
      name: "a detail without artifacts",
      read: () => readConversationDetail({ conversation: validConversation(), messages: [], runs: [], approvals: [] }),
      label: "chat detail artifacts",
    },
    {
      name: "a detail whose conversation is archived wrongly",
      read: () =>
        readConversationDetail({ conversation: { ...validConversation(), lifecycle_state: 1 }, messages: [], runs: [], approvals: [], artifacts: [] }),
      label: "chat detail conversation",
    },
  ])("refuses $name", ({ read, label }) => {
    expect(read).toThrow(invalid(label));
  });

  it("reads a cancelled folder choice as cancelled alone", () => {
    expect(readProjectFolderResponse({ cancelled: true, project: "ignored" })).toEqual({ cancelled: true });
  });

  it("reads an opened folder with its project and conversations", () => {
    expect(readProjectFolderResponse({ cancelled: false, project: validProject(), conversations: [validConversation()] })).toEqual({
      cancelled: false,
      project: validProject(),
      conversations: [validConversation()],
    });
  });

  it("reads a full conversation detail, artifacts passed on unchanged", () => {
    const detail = readConversationDetail({
      conversation: validConversation(),
      messages: [validMessage()],
      runs: [validRun()],
      approvals: [validApproval()],
      artifacts: [{ anything: true }],
    });
    expect(detail.runs[0]?.id).toBe("r1");
    expect(detail.approvals[0]?.status).toBe("pending");
    expect(detail.artifacts).toEqual([{ anything: true }]);
  });
});
