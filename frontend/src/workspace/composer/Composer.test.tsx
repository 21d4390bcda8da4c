import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { RuntimeClient, type Attachment } from "../../foundation/runtime";
import { renderWithProviders } from "../../foundation/testing/renderWithProviders";
import { Composer } from "./Composer";
import type { ComposerProps, ComposerSession } from "./composerProps";
import { composerProps, composerSession, pendingAttachment } from "./testing/composerFixtures";
import { deferred } from "../../foundation/testing/deferred";

vi.mock("../../foundation/runtime", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../foundation/runtime")>()),
  RuntimeClient: {
    uploadImageAttachment: vi.fn(),
    uploadFileAttachment: vi.fn(),
    deleteImageAttachment: vi.fn(),
    attachmentBlobUrl: (id: string) => `http://runtime.test/attachments/${id}/blob`,
    // The tool row and the context ring ask the runtime too; their answers do not matter here.
    conversationPermissionPolicy: () => new Promise(() => {}),
    contextUsage: () => new Promise(() => {}),
  },
}));

const client = vi.mocked(RuntimeClient);

/** Keeps one session per conversation as the shell does, each update bound to the conversation it was made for;
 * `loading` stands for the conversation view's loading stage, which takes the composer away. */
function Host({ sessions, loading = false, ...fields }: Partial<ComposerProps> & { sessions: Map<string, ComposerSession>; loading?: boolean }) {
  const [, rerender] = useState(0);
  const conversationId = fields.conversationId ?? "c1";
  const sessionState = sessions.get(conversationId) ?? composerSession();
  if (loading) return null;
  return (
    <Composer
      {...composerProps(fields)}
      sessionState={sessionState}
      onSessionStateChange={(update) => {
        sessions.set(conversationId, update(sessions.get(conversationId) ?? composerSession()));
        rerender((count) => count + 1);
      }}
    />
  );
}

function renderComposer(fields: Partial<ComposerProps> = {}, initial: Record<string, Partial<ComposerSession>> = {}) {
  const sessions = new Map(Object.entries(initial).map(([id, session]) => [id, composerSession(session)]));
  const wrap = (props: Partial<ComposerProps> & { loading?: boolean }) => <Host sessions={sessions} {...props} />;
  const view = renderWithProviders(wrap(fields));
  return { ...view, sessions, rerenderWith: (more: Partial<ComposerProps> & { loading?: boolean }) => view.rerender(wrap({ ...fields, ...more })) };
}

const textbox = () => screen.getByRole<HTMLTextAreaElement>("textbox");
const sendButton = () => screen.getByRole<HTMLButtonElement>("button", { name: "[[chat.sendMessage]]" });
const fileInput = () => document.querySelector<HTMLInputElement>(".composer-image-input")!;
const png = (name: string) => new File(["png"], name, { type: "image/png" });
const chooseFiles = (files: File[]) => fireEvent.change(fileInput(), { target: { files } });
let user: ReturnType<typeof userEvent.setup>;

beforeEach(() => {
  // Only the frames are faked: the testing library's own waits run on real timeouts.
  vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] });
  // No delays between key strokes, so nothing waits on the faked clock.
  user = userEvent.setup({ delay: null });
  client.uploadImageAttachment.mockReset();
  client.uploadFileAttachment.mockReset();
  client.deleteImageAttachment.mockReset();
});
afterEach(() => vi.useRealTimers());

describe("a rejected send", () => {
  it("restores the draft and puts the taken attachments ahead of those added meanwhile", async () => {
    const answer = deferred<void>();
    const onSend = vi.fn(() => answer.promise);
    const { sessions } = renderComposer({ onSend }, { c1: { draft: "  hello  ", pendingImageAttachments: [pendingAttachment("a1")] } });
    await user.type(textbox(), "{Enter}");
    expect(onSend).toHaveBeenCalledWith("hello", [], [pendingAttachment("a1")]);
    expect(sessions.get("c1")).toMatchObject({ draft: "", pendingImageAttachments: [] });

    client.uploadImageAttachment.mockResolvedValueOnce(pendingAttachment("a2"));
    chooseFiles([png("later.png")]);
    await act(async () => {});
    expect(sessions.get("c1")!.pendingImageAttachments!.map((entry) => entry.id)).toEqual(["a2"]);

    await act(async () => answer.reject(new Error("refused")));
    expect(sessions.get("c1")!.draft).toBe("hello");
    expect(sessions.get("c1")!.pendingImageAttachments!.map((entry) => entry.id)).toEqual(["a1", "a2"]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("keeps a draft typed meanwhile and leaves out duplicates", async () => {
    const answer = deferred<void>();
    const { sessions } = renderComposer({ onSend: () => answer.promise }, { c1: { draft: "first", pendingImageAttachments: [pendingAttachment("a1")] } });
    await user.type(textbox(), "{Enter}");
    await user.type(textbox(), "second");
    // The same record back in the list, as a retried upload could make it.
    sessions.set("c1", { ...sessions.get("c1")!, pendingImageAttachments: [pendingAttachment("a1", "image", { original_name: "copy.png" })] });
    await act(async () => answer.reject(new Error("refused")));
    expect(sessions.get("c1")!.draft).toBe("second");
    expect(sessions.get("c1")!.pendingImageAttachments).toEqual([pendingAttachment("a1")]);
  });
});

describe("the arguments of onSend", () => {
  it.each<{ name: string; session: Partial<ComposerSession>; draft: string; args: unknown[] }>([
    { name: "three without an agent in effect", session: { webSearchEnabled: true }, draft: "hi", args: ["hi", ["builtin:web-access"], []] },
    {
      name: "four with an agent in effect, direct when no mode is set",
      session: { selectedAgent: "writer" },
      draft: "@writer hi",
      args: ["@writer hi", ["agent:writer"], [], "direct"],
    },
    {
      name: "four in delegate mode without a mention",
      session: { selectedAgents: ["writer", "Reviewer"], agentMode: "delegate", selectedMcpRefs: ["mcp:user:fs"] },
      draft: "plan it",
      args: ["plan it", ["mcp:user:fs", "agent:writer", "agent:Reviewer"], [], "delegate"],
    },
    {
      name: "five when an explicit agent is found",
      session: { selectedAgents: ["writer", "Reviewer"], agentMode: "delegate" },
      draft: "@reviewer, check it",
      args: ["@reviewer, check it", ["agent:writer", "agent:Reviewer"], [], "delegate", "Reviewer"],
    },
  ])("are $name", async ({ session, draft, args }) => {
    const onSend = vi.fn(async () => {});
    const { sessions } = renderComposer({ onSend }, { c1: { ...session, draft } });
    await user.click(sendButton());
    expect(onSend.mock.calls).toEqual([args]);
    // Choices stay for the next message; only the draft and the attachments are consumed.
    expect(sessions.get("c1")).toMatchObject({ ...session, draft: "" });
  });
});

describe("the keyboard", () => {
  it.each([
    ["Enter", 1, "{Enter}"],
    ["Ctrl+Enter", 1, "{Control>}{Enter}{/Control}"],
    ["Alt+Enter", 1, "{Alt>}{Enter}{/Alt}"],
    ["Shift+Enter", 0, "{Shift>}{Enter}{/Shift}"],
  ] as const)("%s sends %i time(s)", async (_name, sends, keys) => {
    const onSend = vi.fn(async () => {});
    renderComposer({ onSend }, { c1: { draft: "hello" } });
    await user.type(textbox(), keys);
    expect(onSend).toHaveBeenCalledTimes(sends);
  });

  it("leaves Enter and the arrows to an input method while it composes", () => {
    const onSend = vi.fn(async () => {});
    const view = renderComposer({ onSend, messageHistory: ["older"] });
    fireEvent.keyDown(textbox(), { key: "ArrowUp", isComposing: true });
    expect(textbox().value).toBe("");
    view.sessions.set("c1", composerSession({ draft: "ni" }));
    view.rerenderWith({});
    fireEvent.keyDown(textbox(), { key: "Enter", isComposing: true });
    expect(onSend).not.toHaveBeenCalled();
    fireEvent.keyDown(textbox(), { key: "Enter" });
    expect(onSend).toHaveBeenCalledWith("ni", [], []);
  });

  it("sends while a run is active, so that the runtime queues the reply", async () => {
    const onSend = vi.fn(async () => {});
    renderComposer({ onSend, runActive: true, canStop: true }, { c1: { draft: "next" } });
    await user.type(textbox(), "{Enter}");
    expect(onSend).toHaveBeenCalledWith("next", [], []);
  });

  it("does not send a draft of spaces, and sends an attachment with an empty draft", async () => {
    const onSend = vi.fn(async () => {});
    const view = renderComposer({ onSend }, { c1: { draft: "   " } });
    await user.type(textbox(), "{Enter}");
    expect(onSend).not.toHaveBeenCalled();
    expect(sendButton()).toBeDisabled();
    view.sessions.set("c1", composerSession({ pendingImageAttachments: [pendingAttachment("a1")] }));
    view.rerenderWith({});
    await user.click(sendButton());
    expect(onSend).toHaveBeenCalledWith("", [], [pendingAttachment("a1")]);
  });

  it("recalls the newest message with ArrowUp in the empty box, puts the caret at its end, and brings the box back with ArrowDown", async () => {
    const { sessions } = renderComposer({ messageHistory: ["newest", "older"] });
    await user.click(textbox());
    await user.keyboard("{ArrowUp}");
    expect(textbox().value).toBe("newest");
    act(() => vi.advanceTimersToNextFrame());
    expect(textbox().selectionStart).toBe("newest".length);
    await user.keyboard("{ArrowDown}");
    expect(sessions.get("c1")!.draft).toBe("");
  });

  it("ends browsing when the user types", async () => {
    const { sessions } = renderComposer({ messageHistory: ["newest"] }, { c1: { draft: "" } });
    await user.click(textbox());
    await user.keyboard("{ArrowUp}");
    await user.keyboard("!");
    act(() => vi.advanceTimersToNextFrame());
    // Not browsing any more: ArrowDown at the end is the browser's own.
    await user.keyboard("{ArrowDown}");
    expect(sessions.get("c1")!.draft).toBe("newest!");
  });
});

describe("the text area", () => {
  it.each([
    [{ archived: true }, "[[chat.restoreToContinue]]", true],
    [{ runActive: true }, "[[chat.queueReply]]", false],
    [{}, "[[chat.askProject]]", false],
  ])("with %o reads %s", (fields, placeholder, disabled) => {
    renderComposer(fields);
    expect(textbox().placeholder).toBe(placeholder);
    expect(textbox().disabled).toBe(disabled);
  });

  it("sets its height to 0 and then to the larger of its scroll height and 64 px after each change", async () => {
    const readAt: string[] = [];
    let contentHeight = 20;
    const spy = vi.spyOn(HTMLTextAreaElement.prototype, "scrollHeight", "get").mockImplementation(function (this: HTMLTextAreaElement) {
      readAt.push(this.style.height);
      return contentHeight;
    });
    renderComposer();
    expect(textbox().style.height).toBe("64px");
    contentHeight = 130;
    await user.type(textbox(), "a");
    expect(textbox().style.height).toBe("130px");
    expect(textbox().rows).toBe(1);
    expect(new Set(readAt)).toEqual(new Set(["0px"]));
    spy.mockRestore();
  });

  it("takes text of many lines typed in at once as one insertion at the caret", () => {
    const { sessions } = renderComposer({}, { c1: { draft: "before after" } });
    textbox().setSelectionRange(7, 7);
    const typed = new InputEvent("beforeinput", { bubbles: true, cancelable: true, inputType: "insertText", data: "one\r\ntwo\n" });
    act(() => void textbox().dispatchEvent(typed));
    expect(typed.defaultPrevented).toBe(true);
    expect(sessions.get("c1")!.draft).toBe("before one\ntwo\nafter");
    expect(textbox().selectionStart).toBe(15);
  });

  it("shows the queue count, with the singular noun only for one", () => {
    const view = renderComposer({ queueCount: 0 });
    expect(document.querySelector(".composer-queue")!.textContent).toBe('[[chat.queue]] {"count":0,"noun":"[[chat.queueMessages]]"}');
    view.rerenderWith({ queueCount: 1, runActive: true });
    expect(document.querySelector(".composer-queue")!.textContent).toBe('[[chat.queue]] {"count":1,"noun":"[[chat.queueMessage]]"}');
    expect(document.querySelector(".composer-run-active")!.textContent).toBe("[[chat.runActive]]");
  });
});

describe("delegate mentions", () => {
  it("offers the chosen agents for a trailing mention and completes one without taking the focus", async () => {
    const { sessions } = renderComposer({}, { c1: { selectedAgents: ["writer", "Reviewer"], agentMode: "delegate", draft: "line\n" } });
    await user.type(textbox(), "@re");
    const list = screen.getByRole("listbox", { name: "[[chat.explicitDelegate]]" });
    const option = screen.getByRole("option");
    expect(option.textContent).toBe("@Reviewer[[chat.explicitDelegate]]");
    expect(fireEvent.pointerDown(option)).toBe(false);
    fireEvent.click(option);
    expect(sessions.get("c1")!.draft).toBe("line\n@Reviewer ");
    expect(list.isConnected).toBe(false);
  });

  it("offers nothing in direct mode", async () => {
    renderComposer({}, { c1: { selectedAgents: ["writer"], agentMode: "direct" } });
    await user.type(textbox(), "@w");
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});

describe("attachments", () => {
  it("uploads images and files at once, appends the records in the order of the files, and clears the picker", async () => {
    const image = deferred<Attachment>();
    const document1 = deferred<Attachment>();
    client.uploadImageAttachment.mockReturnValueOnce(image.promise);
    client.uploadFileAttachment.mockReturnValueOnce(document1.promise);
    const { sessions } = renderComposer();
    const files = [new File(["x"], "notes.md"), png("photo.png")];
    chooseFiles(files);
    expect(client.uploadImageAttachment).toHaveBeenCalledWith("c1", files[1]);
    expect(client.uploadFileAttachment).toHaveBeenCalledWith("c1", files[0]);
    expect(screen.getByText("[[chat.addingImage]]")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "[[chat.attachFiles]]" })).toBeDisabled();
    await act(async () => document1.resolve(pendingAttachment("doc", "file")));
    await act(async () => image.resolve(pendingAttachment("img")));
    expect(sessions.get("c1")!.pendingImageAttachments!.map((entry) => entry.id)).toEqual(["img", "doc"]);
    expect(screen.queryByText("[[chat.addingImage]]")).toBeNull();
    expect(screen.getByRole<HTMLImageElement>("img", { name: "img.png" }).src).toBe("http://runtime.test/attachments/img/blob");
    expect(screen.getByText("doc.bin")).toHaveAttribute("title", "doc.bin");
  });

  it("refuses a GIF without uploading it and leaves the picker's value", () => {
    renderComposer();
    chooseFiles([new File(["g"], "a.gif", { type: "image/gif" })]);
    expect(client.uploadImageAttachment).not.toHaveBeenCalled();
    expect(screen.getByRole("alert").textContent).toBe('[[chat.unsupportedImage]] {"names":"a.gif"}');
  });

  it("keeps the successful uploads and names the first failure after the intake's messages", async () => {
    client.uploadImageAttachment.mockResolvedValueOnce(pendingAttachment("ok")).mockRejectedValueOnce(new Error("Disk full")).mockRejectedValueOnce("odd");
    const { sessions } = renderComposer();
    chooseFiles([png("1.png"), png("2.png"), png("3.png"), new File(["g"], "x.gif", { type: "image/gif" })]);
    await act(async () => {});
    expect(sessions.get("c1")!.pendingImageAttachments!.map((entry) => entry.id)).toEqual(["ok"]);
    expect(screen.getByRole("alert").textContent).toBe('[[chat.unsupportedImage]] {"names":"x.gif"} Disk full');
  });

  it("ignores a second selection while uploads run", async () => {
    const upload = deferred<Attachment>();
    client.uploadImageAttachment.mockReturnValueOnce(upload.promise);
    renderComposer();
    chooseFiles([png("1.png")]);
    chooseFiles([png("2.png")]);
    expect(client.uploadImageAttachment).toHaveBeenCalledTimes(1);
    await act(async () => upload.resolve(pendingAttachment("1")));
  });

  it("takes pasted files through the intake and leaves a text paste alone", () => {
    client.uploadImageAttachment.mockResolvedValue(pendingAttachment("pasted"));
    renderComposer();
    const pasted = png("clip.png");
    const withFile = fireEvent.paste(textbox(), {
      clipboardData: { items: [{ kind: "string", getAsFile: () => null }, { kind: "file", getAsFile: () => pasted }] },
    });
    expect(withFile).toBe(false);
    expect(client.uploadImageAttachment).toHaveBeenCalledWith("c1", pasted);
    const textOnly = fireEvent.paste(textbox(), { clipboardData: { items: [{ kind: "string", getAsFile: () => null }] } });
    expect(textOnly).toBe(true);
  });

  it("lands an upload that ends after a switch in the starting conversation, which alone waits for it", async () => {
    const upload = deferred<Attachment>();
    client.uploadImageAttachment.mockReturnValueOnce(upload.promise);
    const view = renderComposer({ conversationId: "c1" }, { c2: { draft: "ready to go" } });
    chooseFiles([png("shot.png")]);
    view.rerenderWith({ conversationId: "c2" });
    expect(textbox().value).toBe("ready to go");
    expect(screen.queryByText("[[chat.addingImage]]")).toBeNull();
    expect(sendButton()).toBeEnabled();
    view.rerenderWith({ conversationId: "c1" });
    expect(screen.getByText("[[chat.addingImage]]")).toBeInTheDocument();
    await act(async () => upload.resolve(pendingAttachment("shot")));
    expect(view.sessions.get("c1")!.pendingImageAttachments!.map((entry) => entry.id)).toEqual(["shot"]);
    expect(view.sessions.get("c2")!.pendingImageAttachments).toBeUndefined();
    expect(sendButton()).toBeEnabled();
  });

  it("keeps an intake's count, guard, limits and failure across a composer that is unmounted and shown again", async () => {
    const uploads = [deferred<Attachment>(), deferred<Attachment>()];
    client.uploadImageAttachment.mockReturnValueOnce(uploads[0]!.promise).mockReturnValueOnce(uploads[1]!.promise);
    const view = renderComposer({ conversationId: "c1" }, { c1: { draft: "look", pendingImageAttachments: ["a", "b", "c", "d", "e", "f"].map((id) => pendingAttachment(id)) } });
    chooseFiles([png("7.png"), png("8.png")]);
    // The conversation view gives way to its loading stage, and comes back.
    view.rerenderWith({ loading: true });
    expect(textbox).toThrow();
    view.rerenderWith({ loading: false });
    expect(screen.getByText("[[chat.addingImage]]")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "[[chat.attachFiles]]" })).toBeDisabled();
    expect(sendButton()).toBeDisabled();
    fireEvent.submit(textbox().form!);
    chooseFiles([png("9.png")]);
    expect(client.uploadImageAttachment).toHaveBeenCalledTimes(2);

    await act(async () => uploads[0]!.resolve(pendingAttachment("g")));
    await act(async () => uploads[1]!.reject(new Error("Disk full")));
    expect(view.sessions.get("c1")!.pendingImageAttachments).toHaveLength(7);
    expect(screen.getByRole("alert").textContent).toBe("Disk full");
    expect(sendButton()).toBeEnabled();
    client.uploadImageAttachment.mockResolvedValueOnce(pendingAttachment("h"));
    chooseFiles([png("9.png"), png("10.png")]);
    expect(client.uploadImageAttachment).toHaveBeenCalledTimes(3);
    expect(screen.getByRole("alert").textContent).toBe("[[chat.attachmentLimit]]");
    await act(async () => {});
    expect(view.sessions.get("c1")!.pendingImageAttachments).toHaveLength(8);
  });

  it("removes an attachment with the runtime and lifts the media-alone text; a failed removal keeps it", async () => {
    const { sessions } = renderComposer({}, { c1: { pendingImageAttachments: [pendingAttachment("doc", "file"), pendingAttachment("vid", "video")] } });
    chooseFiles([new File(["a"], "talk.mp3")]);
    expect(screen.getByRole("alert").textContent).toBe("[[chat.singleMediaAttachment]]");
    expect(document.querySelectorAll(".composer-attachment-icon")).toHaveLength(2);

    client.deleteImageAttachment.mockRejectedValueOnce("gone wrong");
    await user.click(screen.getByRole("button", { name: '[[chat.removeAttachment]] {"name":"doc.bin"}' }));
    // The answer renders after the click's own wait has ended: wait for it.
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("[[chat.unableRemoveImage]]"));
    expect(sessions.get("c1")!.pendingImageAttachments).toHaveLength(2);

    chooseFiles([new File(["a"], "talk.mp3")]);
    client.deleteImageAttachment.mockResolvedValueOnce(null);
    await user.click(screen.getByRole("button", { name: '[[chat.removeAttachment]] {"name":"doc.bin"}' }));
    expect(client.deleteImageAttachment).toHaveBeenLastCalledWith("c1", "doc");
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(sessions.get("c1")!.pendingImageAttachments!.map((entry) => entry.id)).toEqual(["vid"]);
  });

  it("clears the error line when the user types, and shows each conversation its own", async () => {
    const view = renderComposer();
    chooseFiles([new File(["g"], "a.gif", { type: "image/gif" })]);
    await user.type(textbox(), "x");
    expect(screen.queryByRole("alert")).toBeNull();
    chooseFiles([new File(["g"], "b.gif", { type: "image/gif" })]);
    view.rerenderWith({ conversationId: "c2" });
    expect(screen.queryByRole("alert")).toBeNull();
    view.rerenderWith({ conversationId: "c1" });
    expect(screen.getByRole("alert").textContent).toBe('[[chat.unsupportedImage]] {"names":"b.gif"}');
  });
});
