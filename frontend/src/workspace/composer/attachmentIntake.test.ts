import { createI18nValue } from "../../foundation/i18n/i18nContext";
import type { Attachment, AttachmentKind } from "../../foundation/runtime";
import { planAttachmentIntake, withoutSingleMediaMessage, type IntakeFile } from "./attachmentIntake";

const MiB = 1024 * 1024;
const en = createI18nValue("en-US", "system", () => {}).t;
const zh = createI18nValue("zh-CN", "system", () => {}).t;

const file = (name: string, size = 1000, type = ""): IntakeFile => ({ name, size, type });
const png = (name: string, size = 1000) => file(name, size, "image/png");
const pendingOf = (kind: AttachmentKind, bytes = 1000, id = `p-${kind}-${bytes}`): Attachment => ({
  id,
  original_name: `${id}.bin`,
  media_type: "application/octet-stream",
  byte_size: bytes,
  created_at: "2024-01-01T00:00:00Z",
  kind,
  width: null,
  height: null,
});

const mediaAlone = "Only one audio or video attachment can be sent per message, without other attachments.";
const totalLimit = "Attachments in one message cannot exceed 500 MiB in total.";
const tooLarge = (names: string) =>
  `File exceeds the size limit: ${names}. Images are limited to 20 MiB, documents and audio to 100 MiB, and video to 500 MiB.`;

describe("planAttachmentIntake", () => {
  it.each([
    {
      name: "nine small images with none pending: eight taken and the count limit",
      files: Array.from({ length: 9 }, (_, index) => png(`i${index}.png`)),
      pending: [],
      taken: ["i0.png", "i1.png", "i2.png", "i3.png", "i4.png", "i5.png", "i6.png", "i7.png"],
      messages: "Add up to 8 attachments per message.",
    },
    {
      name: "an audio file while a document is pending: the media-alone message only",
      files: [file("talk.mp3")],
      pending: [pendingOf("file")],
      taken: [],
      messages: mediaAlone,
    },
    {
      name: "two 300 MiB videos: media alone",
      files: [file("a.mp4", 300 * MiB), file("b.mov", 300 * MiB)],
      pending: [],
      taken: [],
      messages: mediaAlone,
    },
    {
      name: "a 300 MiB document: too large",
      files: [file("big.pdf", 300 * MiB)],
      pending: [],
      taken: [],
      messages: tooLarge("big.pdf"),
    },
    {
      name: "450 MiB pending: a 60 MiB document is skipped, a later 40 MiB one is taken",
      files: [file("sixty.pdf", 60 * MiB), file("forty.pdf", 40 * MiB)],
      pending: [pendingOf("file", 90 * MiB, "a"), pendingOf("file", 90 * MiB, "b"), pendingOf("file", 90 * MiB, "c"), pendingOf("file", 90 * MiB, "d"), pendingOf("file", 90 * MiB, "e")],
      taken: ["forty.pdf"],
      messages: totalLimit,
    },
    {
      name: "a PNG over 20 MiB: the image message",
      files: [png("photo.png", 20 * MiB + 1)],
      pending: [],
      taken: [],
      messages: "Image exceeds the 20 MiB limit: photo.png.",
    },
    {
      name: "a 400 MiB .MP4 file: accepted as video",
      files: [file("CLIP.MP4", 400 * MiB, "video/mp4")],
      pending: [],
      taken: ["CLIP.MP4"],
      messages: "",
    },
    {
      name: "a GIF: the unsupported image message",
      files: [file("a.gif", 100, "image/gif")],
      pending: [],
      taken: [],
      messages: "Unsupported image format: a.gif. Use PNG, JPEG, or WebP.",
    },
    {
      name: "a file without a media type: judged by its extension",
      files: [file("notes.md"), file("tool.exe"), file("README")],
      pending: [],
      taken: ["notes.md"],
      messages:
        "Unsupported attachment format: tool.exe, README. Supported: images, TXT, Markdown, CSV, JSON, HTML, PDF, Office documents, and common audio/video formats.",
    },
    {
      name: "files exactly at their limits: accepted",
      files: [png("edge.png", 20 * MiB), file("edge.pdf", 100 * MiB)],
      pending: [],
      taken: ["edge.png", "edge.pdf"],
      messages: "",
    },
    {
      name: "a video exactly at 500 MiB: accepted",
      files: [file("edge.webm", 500 * MiB)],
      pending: [],
      taken: ["edge.webm"],
      messages: "",
    },
    {
      name: "images go before other files, whatever the order of the selection",
      files: [file("a.txt"), png("b.png"), file("c.csv", 10, "text/csv"), file("d.jpg", 10, "image/jpeg")],
      pending: [],
      taken: ["b.png", "d.jpg", "a.txt", "c.csv"],
      messages: "",
    },
    {
      name: "an oversized video still counts as media, so it refuses the two documents beside it",
      files: [file("huge.mkv", 600 * MiB), file("doc.txt"), file("doc2.txt")],
      pending: [],
      taken: [],
      messages: `${tooLarge("huge.mkv")} ${mediaAlone}`,
    },
    {
      name: "a pending video refuses any further file",
      files: [png("p.png")],
      pending: [pendingOf("video")],
      taken: [],
      messages: mediaAlone,
    },
    {
      name: "the messages keep their order, each once",
      files: [file("x.bmp", 1, "image/bmp"), file("y.zip"), png("z.png", 30 * MiB), file("w.wav", 200 * MiB), png("ok.png")],
      pending: Array.from({ length: 8 }, (_, index) => pendingOf("image", 10, `full${index}`)),
      taken: [],
      messages: [
        "Unsupported image format: x.bmp. Use PNG, JPEG, or WebP.",
        "Unsupported attachment format: y.zip. Supported: images, TXT, Markdown, CSV, JSON, HTML, PDF, Office documents, and common audio/video formats.",
        "Image exceeds the 20 MiB limit: z.png.",
        tooLarge("w.wav"),
        mediaAlone,
        "Add up to 8 attachments per message.",
      ].join(" "),
    },
  ])("$name", ({ files, pending, taken, messages }) => {
    const plan = planAttachmentIntake(files, pending, en);
    expect(plan.taken.map((candidate) => candidate.file.name)).toEqual(taken);
    expect(plan.messages).toBe(messages);
  });

  it("uploads accepted images as images and everything else as files", () => {
    const plan = planAttachmentIntake([file("a.txt"), png("b.png"), file("c.pdf", 10, "application/pdf")], [], en);
    expect(plan.taken.map((candidate) => [candidate.file.name, candidate.image])).toEqual([
      ["b.png", true],
      ["a.txt", false],
      ["c.pdf", false],
    ]);
  });

  it("shows no 500 MiB text beside the media-alone refusal, and the line empties once the document is removed", () => {
    const plan = planAttachmentIntake([file("talk.m4a", 60 * MiB)], [pendingOf("file", 450 * MiB)], en);
    expect(plan.messages).toBe(mediaAlone);
    expect(withoutSingleMediaMessage(plan.messages, en)).toBeNull();
  });

  it("removes only the media-alone text from a longer line", () => {
    expect(withoutSingleMediaMessage(`Unsupported image format: a.gif. Use PNG, JPEG, or WebP. ${mediaAlone}`, en)).toBe(
      "Unsupported image format: a.gif. Use PNG, JPEG, or WebP.",
    );
  });

  it.each([
    ["en-US", en, "Unsupported image format: unnamed file. Use PNG, JPEG, or WebP."],
    ["zh-CN", zh, zh("chat.unsupportedImage", { names: "未命名文件" })],
  ])("names a file without a name in %s", (_locale, t, expected) => {
    const plan = planAttachmentIntake([file("", 10, "image/gif")], [], t);
    expect(plan.messages).toBe(expected);
    expect(plan.messages).toContain(t === en ? "unnamed file" : "未命名文件");
  });
});
