import { describe, expect, it } from "vitest";
import { downloadPageUrl, savableUpdateUrl } from "./updateSourceUrl";

describe("downloadPageUrl", () => {
  it.each<[string, string | null]>([
    ["https://u.example/quillmere/updates/latest.json", "https://u.example/quillmere/updates/download.html"],
    ["https://u.example:8443/releases/latest.json?c=beta#x", "https://u.example:8443/releases/download.html?c=beta#x"],
    ["https://u.example/", "https://u.example/download.html"],
    ["https://u.example", "https://u.example/download.html"],
    ["https://u.example/releases/", "https://u.example/releases/download.html"],
    ["http://127.0.0.1:9000/latest.json", "http://127.0.0.1:9000/download.html"],
    ["mailto:updates", "mailto:updates"],
    ["", null],
    ["updates.example/latest.json", null],
    ["/quillmere/latest.json", null],
  ])("%j gives %j", (field, link) => {
    expect(downloadPageUrl(field)).toBe(link);
  });
});

describe("savableUpdateUrl", () => {
  it.each<[string, string | null]>([
    ["  https://u.example/latest.json ", "https://u.example/latest.json"],
    ["https://u.example/latest.json", "https://u.example/latest.json"],
    ["http://u.example/latest.json", null],
    ["ftp://u.example/latest.json", null],
    ["/quillmere/latest.json", null],
    ["u.example/latest.json", null],
    ["", null],
    ["   ", null],
  ])("%j stores %j", (field, saved) => {
    expect(savableUpdateUrl(field)).toBe(saved);
  });
});
