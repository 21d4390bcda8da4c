import { describe, expect, it } from "vitest";
import { sharedPreviewAddress } from "./connection";

describe("sharedPreviewAddress", () => {
  it.each([
    ["a project's site", "http://p-p1.localhost:8767/projects/p1/resources/preview/docs/a%20b.html?x=1#top", "http://localhost:8767/projects/p1/resources/preview/docs/a%20b.html?x=1#top"],
    ["a local folder's site", "http://l-0123abcd.localhost:8767/local-preview/preview/home/me/site/index.html", "http://localhost:8767/local-preview/preview/home/me/site/index.html"],
    ["another project's folder on a project's site", "http://p-p1.localhost:8767/projects/p2/resources/preview/a.html", "http://p-p1.localhost:8767/projects/p2/resources/preview/a.html"],
    ["local files on a project's site", "http://p-p1.localhost:8767/local-preview/preview/etc/hostname", "http://p-p1.localhost:8767/local-preview/preview/etc/hostname"],
    ["a site's other paths", "http://p-p1.localhost:8767/about.html", "http://p-p1.localhost:8767/about.html"],
    ["another port", "http://p-p1.localhost:9999/projects/p1/resources/preview/a.html", "http://p-p1.localhost:9999/projects/p1/resources/preview/a.html"],
    ["https", "https://p-p1.localhost:8767/projects/p1/resources/preview/a.html", "https://p-p1.localhost:8767/projects/p1/resources/preview/a.html"],
    ["another host", "https://example.org/projects/p1/resources/preview/a.html", "https://example.org/projects/p1/resources/preview/a.html"],
    ["the preview origin itself", "http://localhost:8767/projects/p1/resources/preview/a.html", "http://localhost:8767/projects/p1/resources/preview/a.html"],
    ["no address", "not an address", "not an address"],
  ])("names %s by the address the page builds", (_name, url, expected) => {
    expect(sharedPreviewAddress(url)).toBe(expected);
  });
});
