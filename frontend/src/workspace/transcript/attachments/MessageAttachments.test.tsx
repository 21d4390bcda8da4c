import { fireEvent, render, screen } from "@testing-library/react";
import { RuntimeClient } from "../../../foundation/runtime";
import { renderWithProviders } from "../../../foundation/testing/renderWithProviders";
import { AttachmentThumbnail } from "./AttachmentThumbnail";
import { MessageAttachments } from "./MessageAttachments";
import { testAttachment } from "./testAttachments";

const docx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";

describe("MessageAttachments", () => {
  it("shows nothing for no attachments", () => {
    const { container } = renderWithProviders(<MessageAttachments attachments={[]} />);
    expect(container).toBeEmptyDOMElement();
  });

  it.each([
    [docx, "chat.aiCanReadFile"],
    ["text/plain; charset=utf-8", "chat.aiCanReadFile"],
    ["application/zip", "chat.aiCannotReadFile"],
  ])("offers a %s file to open, saying %s with its size", (media_type, readKey) => {
    const onOpen = vi.fn();
    const file = testAttachment({ id: "a1", original_name: "report.docx", media_type, byte_size: 12_595 });
    renderWithProviders(<MessageAttachments attachments={[file]} onOpen={onOpen} />);
    // Named by the words it shows; what a press does is its description.
    const button = screen.getByRole("button", { description: '[[chat.openAttachment]] {"name":"report.docx"}' });
    expect(button).toHaveClass("message-file-attachment");
    expect(button).toHaveAttribute("title", '[[chat.openAttachment]] {"name":"report.docx"}');
    expect(button).toHaveTextContent(`report.docx[[${readKey}]] · 12.3 KB`);
    expect(button).toHaveAccessibleName(`report.docx[[${readKey}]] · 12.3 KB`);
    expect(button.querySelector("svg.lucide-file-text")).not.toBeNull();
    fireEvent.click(button);
    expect(onOpen).toHaveBeenCalledWith(file);
  });

  it("previews an image and turns it into a disabled unavailable button once it fails", () => {
    const onOpen = vi.fn();
    const image = testAttachment({ id: "a2", original_name: "x.png", media_type: "image/png", kind: "image" });
    renderWithProviders(<MessageAttachments attachments={[image]} onOpen={onOpen} />);
    const button = screen.getByRole("button", { name: '[[chat.previewAttachment]] {"name":"x.png"}' });
    const img = screen.getByRole("img", { name: "x.png" });
    expect(img).toHaveAttribute("src", RuntimeClient.attachmentBlobUrl("a2"));
    fireEvent.click(button);
    expect(onOpen).toHaveBeenCalledWith(image);

    fireEvent.error(img);
    const unavailable = screen.getByRole("button", { name: "[[chat.attachmentDataUnavailable]]" });
    expect(unavailable).toBeDisabled();
    expect(unavailable).toHaveAccessibleDescription('[[chat.attachmentUnavailable]] {"name":"x.png"}');
    expect(screen.queryByRole("img")).toBeNull();
  });

  it.each([
    ["audio", "audio/mpeg", "none"],
    ["video", "video/mp4", "metadata"],
  ] as const)("plays %s with controls, preloading %s, labelled and captioned with the name", (kind, media_type, preload) => {
    renderWithProviders(<MessageAttachments attachments={[testAttachment({ id: "m", original_name: "take.bin", media_type, kind })]} />);
    const player = document.querySelector(kind)!;
    expect(player).toHaveAttribute("controls");
    expect(player).toHaveAttribute("preload", preload);
    expect(player).toHaveAttribute("aria-label", "take.bin");
    expect(player).toHaveAttribute("src", RuntimeClient.attachmentBlobUrl("m"));
    expect(document.querySelector("figcaption")).toHaveTextContent("take.bin");
    expect(screen.queryByRole("button")).toBeNull();
  });
});

describe("AttachmentThumbnail", () => {
  it("shows an image small, lazily, without alternative text, and a placeholder once it fails", () => {
    const { container } = render(<AttachmentThumbnail attachment={testAttachment({ id: "p", media_type: "image/jpeg", kind: "image" })} />);
    const img = container.querySelector("img.conversation-attachment-thumbnail")!;
    expect(img).toHaveAttribute("width", "64");
    expect(img).toHaveAttribute("height", "64");
    expect(img).toHaveAttribute("loading", "lazy");
    expect(img).toHaveAttribute("decoding", "async");
    expect(img).toHaveAttribute("alt", "");
    fireEvent.error(img);
    expect(container.querySelector(".conversation-attachment-thumbnail-placeholder svg.lucide-image-off")).not.toBeNull();
  });

  it.each([
    ["video/mp4", "lucide-video"],
    ["audio/ogg", "lucide-music-2"],
    ["application/pdf", "lucide-file-text"],
  ])("marks %s with the icon %s", (media_type, icon) => {
    const { container } = render(<AttachmentThumbnail attachment={testAttachment({ id: "p", media_type })} />);
    expect(container.querySelector(`.conversation-attachment-thumbnail-placeholder svg.${icon}`)).not.toBeNull();
    expect(container.querySelector("img")).toBeNull();
  });
});
