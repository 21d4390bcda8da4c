import { fireEvent, screen, waitFor } from "@testing-library/react";
import { stubFetch, type SentRequest } from "../../../foundation/runtime/testing/fetchStub";
import { renderWithProviders } from "../../../foundation/testing/renderWithProviders";
import { AttachmentPreview } from "./AttachmentPreview";
import { testAttachment } from "./testAttachments";

describe("AttachmentPreview", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("tells that a text over 2 MB has no preview, without fetching it", () => {
    const sent = stubFetch(() => new Response("x"));
    renderWithProviders(<AttachmentPreview attachment={testAttachment({ id: "big", byte_size: 3_000_000 })} />);
    expect(screen.getByText("[[chat.attachmentFormatUnavailable]]")).toBeInTheDocument();
    expect(sent).toEqual([]);
  });

  it("fetches a text of 2 MiB, typed with its character set as the runtime does, with credentials and shows it", async () => {
    const sent = stubFetch(() => new Response("line one\nline two"));
    renderWithProviders(<AttachmentPreview attachment={testAttachment({ id: "t1", byte_size: 2_097_152, media_type: "text/plain; charset=utf-8" })} />);
    expect(screen.getByRole("status")).toHaveTextContent("[[mobile.loading]]");
    await waitFor(() => expect(document.querySelector("pre.attachment-text-content")?.textContent).toBe("line one\nline two"));
    expect(sent.map((request) => [request.path, request.init?.credentials])).toEqual([["/attachments/t1/blob", "include"]]);
  });

  it("shows HTML as its source, never as markup", async () => {
    stubFetch(() => new Response('<b>bold</b><img src="x" onerror="alert(1)">'));
    renderWithProviders(<AttachmentPreview attachment={testAttachment({ id: "h", media_type: "text/html" })} />);
    await waitFor(() => expect(document.querySelector("pre")?.textContent).toBe('<b>bold</b><img src="x" onerror="alert(1)">'));
    expect(document.querySelector("pre b, pre img")).toBeNull();
  });

  it.each([
    ["a refusal", () => new Response("gone", { status: 404 })],
    ["a network failure", () => Promise.reject(new TypeError("Failed to fetch"))],
  ])("says the data is gone after %s", async (_, answer) => {
    stubFetch(answer as () => Response);
    renderWithProviders(<AttachmentPreview attachment={testAttachment({ id: "x", original_name: "x.txt" })} />);
    expect(await screen.findByRole("alert")).toHaveTextContent('[[chat.attachmentUnavailable]] {"name":"x.txt"}');
  });

  it("cancels the fetch when the preview goes away", () => {
    const sent: SentRequest[] = stubFetch(() => new Promise<Response>(() => {}));
    const { unmount } = renderWithProviders(<AttachmentPreview attachment={testAttachment({ id: "slow" })} />);
    const signal = sent[0]!.init!.signal!;
    expect(signal.aborted).toBe(false);
    unmount();
    expect(signal.aborted).toBe(true);
  });

  it("sizes the text from 75 to 200 percent in quarters and resets to 100", async () => {
    stubFetch(() => new Response("text"));
    renderWithProviders(<AttachmentPreview attachment={testAttachment({ id: "z" })} />);
    const pre = await screen.findByText("text", { selector: "pre.attachment-text-content" });
    const size = () => screen.getByRole("group", { name: "[[chat.textZoom]]" }).querySelector("[aria-live=polite]")!.textContent;
    const smaller = screen.getByRole("button", { name: "[[chat.smallerAttachmentText]]" });
    const larger = screen.getByRole("button", { name: "[[chat.largerAttachmentText]]" });
    fireEvent.click(smaller);
    expect(size()).toBe("75%");
    expect(smaller).toBeDisabled();
    for (let step = 0; step < 5; step += 1) fireEvent.click(larger);
    expect(size()).toBe("200%");
    expect(larger).toBeDisabled();
    expect(pre.style.fontSize).toBe("calc(var(--font-size-code) * 2)");
    fireEvent.click(screen.getByRole("button", { name: "[[chat.resetAttachmentText]]" }));
    expect(size()).toBe("100%");
    expect(smaller).toBeEnabled();
  });

  it.each([
    ["audio/mpeg", "audio"],
    ["video/webm", "video"],
  ])("turns a %s player's error into the unavailable text", (media_type, tag) => {
    renderWithProviders(<AttachmentPreview attachment={testAttachment({ id: "m", original_name: "clip", media_type })} />);
    fireEvent.error(document.querySelector(tag)!);
    expect(screen.getByRole("alert")).toHaveTextContent('[[chat.attachmentUnavailable]] {"name":"clip"}');
  });

  it("turns an image's load error into the unavailable text", () => {
    renderWithProviders(<AttachmentPreview attachment={testAttachment({ id: "i", original_name: "x.png", media_type: "image/png" })} />);
    expect(screen.getByRole("group", { name: "[[chat.imageZoom]]" })).toBeInTheDocument();
    fireEvent.error(screen.getByRole("img", { name: "x.png" }));
    expect(screen.getByRole("alert")).toHaveTextContent('[[chat.attachmentUnavailable]] {"name":"x.png"}');
  });
});
