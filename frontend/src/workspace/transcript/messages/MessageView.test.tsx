import { act, fireEvent, screen } from "@testing-library/react";
import type { ReactElement } from "react";
import type { Message } from "../../../foundation/runtime";
import { createI18nValue } from "../../../foundation/i18n/i18nContext";
import { renderWithProviders } from "../../../foundation/testing/renderWithProviders";
import { createInlineMarkdownParser } from "../markdown/inlineMarkdownParser";
import { installMarkdownParser } from "../markdown/markdownParser";
import { MessageView } from "./MessageView";
import "../markdown/testing/parsedInPlace";

const message = (fields: Partial<Message>): Message => ({
  id: "m1",
  role: "assistant",
  state: "complete",
  content: "Hello",
  run_id: "r1",
  created_at: "2025-03-04T05:06:07Z",
  completed_at: "2025-03-04T05:07:08Z",
  attachments: [],
  source: null,
  ...fields,
});

const renderView = (element: ReactElement) => renderWithProviders(element);

function stubClipboard(writeText = vi.fn().mockResolvedValue(undefined)) {
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
  return writeText;
}

describe("MessageView", () => {
  afterEach(() => vi.useRealTimers());

  it("shows a system message as plain text with the status role and nothing else", () => {
    const { container } = renderView(<MessageView message={message({ role: "system", content: "**Compacted** src/a.ts" })} />);
    const article = screen.getByRole("status");
    expect(article).toHaveClass("message", "system");
    expect(article.textContent).toBe("**Compacted** src/a.ts");
    expect(container.querySelector("strong, button, .message-role, .message-meta")).toBeNull();
  });

  it("lays out an answer with its role line, markdown and meta line", () => {
    renderView(<MessageView message={message({ content: "<think>plan</think>**Done**" })} />);
    const article = screen.getByRole("article");
    expect(article).toHaveClass("message", "assistant");
    expect(article).toHaveAttribute("data-message-id", "m1");
    expect(article).toHaveAttribute("tabindex", "-1");
    expect(article.querySelector(".message-role-label")).toHaveTextContent("[[chat.assistant]]");
    expect(article.querySelector(".message-content .message-markdown strong")).toHaveTextContent("Done");
    expect(article.querySelector("time")).toHaveAttribute("datetime", "2025-03-04T05:07:08Z");
    expect(article.querySelector(".message-edit")).toBeNull();
  });

  it.each([
    ["a paragraph past the bound of its markers", `Words ${"*a".repeat(2001)}`, '[[chat.plainDelimiters]] {"limit":"2,000"}'],
    ["a table past the bound of its columns", `|${" h |".repeat(105)}\n|${"---|".repeat(105)}\n`, '[[chat.plainTable]] {"limit":"104"}'],
  ])("says which bound a block of an answer with %s passed, over that block shown as it is, the rest formatted", (_, block, note) => {
    renderView(<MessageView message={message({ content: `## Plan\n\n${block}\n\nThe **end**.` })} />);
    expect(document.querySelector(".message-markdown h2")).toHaveTextContent("Plan");
    expect(document.querySelectorAll(".markdown-plain-note")).toHaveLength(1);
    expect(document.querySelector(".markdown-plain-note")).toHaveTextContent(note);
    expect(document.querySelector(".markdown-plain")).toHaveTextContent(block.slice(0, 20));
    expect(document.querySelector(".message-markdown strong")).toHaveTextContent("end");
  });

  it.each([
    ["en-US", "Shown as plain text: formatting failed."],
    ["zh-CN", "以纯文本显示：排版失败。"],
  ] as const)("says in %s that formatting an answer failed, where the worker failed on it, not that the answer is too large", (locale, note) => {
    installMarkdownParser(
      createInlineMarkdownParser(() => {
        throw new Error("the worker failed");
      }),
    );
    try {
      renderWithProviders(<MessageView message={message({ content: "**Done**" })} />, { i18n: createI18nValue(locale, locale, () => {}) });
      expect(document.querySelector(".markdown-plain-note")).toHaveTextContent(note);
      expect(document.querySelector(".markdown-plain")).toHaveTextContent("**Done**");
    } finally {
      installMarkdownParser(createInlineMarkdownParser());
    }
  });

  it("gives a streaming answer no meta line and shows that it is thinking until text arrives", () => {
    const { rerender } = renderView(<MessageView message={message({ state: "streaming", content: "" })} />);
    expect(screen.getByText("[[chat.thinking]]")).toHaveClass("typing");
    expect(document.querySelector(".message-meta")).toBeNull();
    rerender(<MessageView message={message({ state: "streaming", content: "Partial" })} />);
    expect(document.querySelector(".message-markdown")).toHaveTextContent("Partial");
    expect(document.querySelector(".message-meta, .typing")).toBeNull();
  });

  it.each([
    ["an empty answer", ""],
    ["a tool payload", '{"tool_calls": []}'],
  ])("renders nothing for %s", (_, content) => {
    const { container } = renderView(<MessageView message={message({ content })} />);
    expect(container).toBeEmptyDOMElement();
  });

  it("shows a user message as plain text with references, without its attachment markers", () => {
    const open = vi.fn();
    renderView(
      <MessageView
        message={message({ role: "user", content: "Read [the spec](docs/spec.md) **now** [[quillmere-image-attachment:0f8fad5b-d9cb-469f-a165-70867728950e]]" })}
        onOpenReference={open}
      />,
    );
    expect(document.querySelector(".message-role-label")).toHaveTextContent("[[chat.you]]");
    expect(document.querySelector(".message-content")!.textContent).toBe("Read the spec **now**");
    const reference = screen.getByRole("button", { name: "the spec" });
    expect(reference).toHaveAttribute("title", '[[chat.openReference]] {"value":"docs/spec.md"}');
    fireEvent.click(reference);
    expect(open).toHaveBeenCalledWith({ kind: "path", value: "docs/spec.md" });
  });

  it("labels a message that came from an IM chat", () => {
    const source = {
      provider: "feishu" as const,
      subject_type: "group" as const,
      subject_id: "oc_1",
      channel_name: null,
      subject_name: "Release team",
      display_name: null,
      sender_id: null,
      sender_name: null,
    };
    renderView(<MessageView message={message({ role: "user", source })} />);
    expect(document.querySelector(".message-source-label")).toHaveTextContent("[[chat.imProviderFeishu]] · Release team · [[chat.imSubjectGroup]]");
  });

  it("copies the display text and shows that it did for two seconds", async () => {
    vi.useFakeTimers();
    const writeText = stubClipboard();
    renderView(<MessageView message={message({ content: "<think>hidden</think>\n\nShown *text*" })} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "[[chat.copyMessage]]" })));
    expect(writeText).toHaveBeenCalledWith("Shown *text*");
    expect(screen.getByRole("button", { name: "[[chat.copiedMessage]]" })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(2000));
    expect(screen.getByRole("button", { name: "[[chat.copyMessage]]" })).toBeInTheDocument();
  });

  it("ignores a clipboard failure", async () => {
    stubClipboard(vi.fn().mockRejectedValue(new Error("denied")));
    renderView(<MessageView message={message({})} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "[[chat.copyMessage]]" })));
    expect(screen.getByRole("button", { name: "[[chat.copyMessage]]" })).toBeInTheDocument();
  });

  describe("editing", () => {
    const user = message({ role: "user", content: "  Old question  " });

    it("starts an edit only when editable, with the display text as the draft", () => {
      const onStartEdit = vi.fn();
      const { rerender } = renderView(<MessageView message={user} onStartEdit={onStartEdit} />);
      expect(screen.queryByRole("button", { name: "[[chat.editMessage]]" })).toBeNull();
      const props = { message: user, editable: true, onStartEdit };
      rerender(<MessageView {...props} />);
      fireEvent.click(screen.getByRole("button", { name: "[[chat.editMessage]]" }));
      expect(onStartEdit).toHaveBeenCalledOnce();
      rerender(<MessageView {...props} editing />);
      const textArea = screen.getByRole("textbox", { name: "[[chat.editMessage]]" });
      expect(textArea).toHaveValue("Old question");
      expect(textArea).toHaveFocus();
      expect(textArea).toHaveAttribute("rows", "2");
      expect(document.querySelector(".message-copy, .message-edit")).toBeNull();
    });

    it("submits the trimmed draft with Enter, keeps Shift+Enter for new lines, and comes back after a failure", async () => {
      let reject!: (error: Error) => void;
      const onSubmitEdit = vi.fn(() => new Promise<void>((_, fail) => (reject = fail)));
      const onCancelEdit = vi.fn();
      renderView(<MessageView message={user} editable editing onSubmitEdit={onSubmitEdit} onCancelEdit={onCancelEdit} />);
      const textArea = screen.getByRole("textbox");
      fireEvent.change(textArea, { target: { value: "  New question \n" } });
      fireEvent.keyDown(textArea, { key: "Enter", shiftKey: true });
      expect(onSubmitEdit).not.toHaveBeenCalled();
      fireEvent.keyDown(textArea, { key: "Enter" });
      expect(onSubmitEdit).toHaveBeenCalledWith("New question");
      const sending = screen.getByRole("button", { name: "[[chat.sendingEditedMessage]]" });
      expect([textArea, sending, screen.getByRole("button", { name: "[[chat.cancelEditMessage]]" })].every((control) => (control as HTMLButtonElement).disabled)).toBe(true);
      await act(async () => reject(new Error("offline")));
      expect(screen.getByRole("button", { name: "[[chat.sendEditedMessage]]" })).toBeEnabled();
      expect(textArea).toBeEnabled();
      fireEvent.click(screen.getByRole("button", { name: "[[chat.cancelEditMessage]]" }));
      expect(onCancelEdit).toHaveBeenCalledOnce();
    });

    it("does not submit a blank draft", () => {
      const onSubmitEdit = vi.fn().mockResolvedValue(undefined);
      renderView(<MessageView message={user} editable editing onSubmitEdit={onSubmitEdit} />);
      fireEvent.change(screen.getByRole("textbox"), { target: { value: "   " } });
      expect(screen.getByRole("button", { name: "[[chat.sendEditedMessage]]" })).toBeDisabled();
      fireEvent.keyDown(screen.getByRole("textbox"), { key: "Enter" });
      expect(onSubmitEdit).not.toHaveBeenCalled();
    });
  });
});
