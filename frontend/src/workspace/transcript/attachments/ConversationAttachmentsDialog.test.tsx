import { fireEvent, screen, within } from "@testing-library/react";
import type { ConversationDetail } from "../../../foundation/runtime";
import { renderWithProviders } from "../../../foundation/testing/renderWithProviders";
import { ConversationAttachmentsDialog } from "./ConversationAttachmentsDialog";
import { detailWith, testAttachment } from "./testAttachments";

const pdf = testAttachment({ id: "a-pdf", original_name: "plan.pdf", media_type: "application/pdf", created_at: "2025-03-01T09:00:00Z" });
const zip = testAttachment({ id: "a-zip", original_name: "bundle.zip", media_type: "application/zip", created_at: "2025-03-02T09:00:00Z" });
const csv = testAttachment({ id: "a-csv", original_name: "data.csv", media_type: "application/x-unknown", created_at: "2025-03-03T09:00:00Z", byte_size: 2048 });
const detail = detailWith([
  { id: "m1", attachments: [pdf, zip] },
  { id: "m2", attachments: [csv, zip] },
]);

function renderDialog(shown: ConversationDetail = detail) {
  const onClose = vi.fn();
  const onLocate = vi.fn();
  const view = renderWithProviders(<ConversationAttachmentsDialog detail={shown} onClose={onClose} onLocate={onLocate} />);
  const rerender = (next: ConversationDetail) =>
    view.rerender(<ConversationAttachmentsDialog detail={next} onClose={onClose} onLocate={onLocate} />);
  return { onClose, onLocate, rerender };
}

describe("ConversationAttachmentsDialog", () => {
  it("lists every attachment once, newest first, with type, size and time, and locates its message", () => {
    const { onLocate } = renderDialog();
    const dialog = screen.getByRole("dialog", { name: "[[chat.conversationAttachments]]" });
    expect(dialog).toHaveClass("conversation-attachments-dialog");
    const rows = within(dialog).getAllByRole("listitem");
    expect(rows.map((row) => row.querySelector(".conversation-attachment-name")!.textContent)).toEqual(["data.csv", "bundle.zip", "plan.pdf"]);
    expect(rows[0]!.querySelector(".conversation-attachment-meta")!.textContent).toMatch(/^application\/x-unknown · 2\.0 KB · .+/);
    expect(rows[0]!.querySelector("time")).toHaveAttribute("datetime", "2025-03-03T09:00:00Z");
    // The open button's name is what a press does followed by the rest of the words it shows, so that it
    // holds all of them. "Go to message" is not among the words of its action: it keeps its words as its name.
    const open = within(rows[0]!).getByRole("button", { name: /^\[\[chat\.previewAttachment\]\] \{"name":"data\.csv"\} application\/x-unknown · 2\.0 KB · .+/ });
    expect(open).toHaveAttribute("title", '[[chat.previewAttachment]] {"name":"data.csv"}');
    const locate = within(rows[1]!).getByRole("button", { description: '[[chat.locateNamedAttachment]] {"name":"bundle.zip"}' });
    expect(locate).toHaveAccessibleName("[[chat.locateAttachmentMessage]]");
    fireEvent.click(locate);
    expect(onLocate).toHaveBeenCalledWith("m1");
  });

  it("says so when the conversation has no attachments", () => {
    renderDialog(detailWith([{ id: "m1", attachments: [] }]));
    expect(screen.getByText("[[chat.noConversationAttachments]]")).toBeInTheDocument();
  });

  it("previews one attachment with its neighbours, its position and the way back", () => {
    const { onClose, onLocate } = renderDialog();
    fireEvent.click(screen.getByTitle('[[chat.previewAttachment]] {"name":"data.csv"}'));
    expect(screen.getByRole("dialog", { name: "data.csv" })).toBeInTheDocument();
    const previous = screen.getByRole("button", { name: "[[chat.previousAttachment]]" });
    const next = screen.getByRole("button", { name: "[[chat.nextAttachment]]" });
    expect(previous).toBeDisabled();
    const position = screen.getByRole("status", { name: '[[chat.attachmentPosition]] {"current":1,"total":3}' });
    expect(position).toHaveTextContent("1 / 3");
    expect(screen.getByText("[[chat.attachmentFormatUnavailable]]")).toBeInTheDocument();

    fireEvent.click(next);
    fireEvent.click(next);
    expect(screen.getByRole("dialog", { name: "plan.pdf" })).toBeInTheDocument();
    expect(screen.getByRole("status", { name: '[[chat.attachmentPosition]] {"current":3,"total":3}' })).toHaveTextContent("3 / 3");
    expect(next).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "[[chat.locateAttachmentMessage]]", description: '[[chat.locateNamedAttachment]] {"name":"plan.pdf"}' }));
    expect(onLocate).toHaveBeenCalledWith("m1");

    fireEvent.click(screen.getByRole("button", { name: "[[chat.backToAttachments]]" }));
    expect(screen.getByRole("dialog", { name: "[[chat.conversationAttachments]]" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "[[mobile.closePreview]]" }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("returns to the list when the previewed attachment leaves the conversation", () => {
    const { rerender } = renderDialog();
    fireEvent.click(screen.getByTitle('[[chat.previewAttachment]] {"name":"bundle.zip"}'));
    expect(screen.getByRole("dialog", { name: "bundle.zip" })).toBeInTheDocument();
    rerender(detailWith([{ id: "m1", attachments: [pdf] }]));
    expect(screen.getByRole("dialog", { name: "[[chat.conversationAttachments]]" })).toBeInTheDocument();
    expect(screen.getAllByRole("listitem")).toHaveLength(1);
  });
});
