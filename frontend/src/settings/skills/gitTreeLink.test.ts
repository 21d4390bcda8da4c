import { describe, expect, it } from "vitest";
import { gitTreeUrl, parseGitTreeLink } from "./gitTreeLink";

describe("parseGitTreeLink", () => {
  it.each([
    ["https://github.com/org/repo/tree/main", "https://github.com/org/repo.git", "main", ""],
    ["  https://github.com/org/repo/tree/main/  ", "https://github.com/org/repo.git", "main", ""],
    ["https://GITHUB.COM/org/repo/tree/release/skills/a", "https://GITHUB.COM/org/repo.git", "release", "skills/a"],
    ["https://gitee.com/org/repo/tree/v1.2//deep//folder/?tab=x#top", "https://gitee.com/org/repo.git", "v1.2", "deep/folder"],
    ["https://github.com/org/my%20repo/tree/feature%2Fx/my%20skill", "https://github.com/org/my repo.git", "feature/x", "my skill"],
    ["https://github.com/org/repo/tree/feature/x/skill", "https://github.com/org/repo.git", "feature", "x/skill"],
    ["https://github.com:443/org/repo/tree/main", "https://github.com/org/repo.git", "main", ""],
    ["https://gitee.com:8443/org/repo/tree/main", "https://gitee.com:8443/org/repo.git", "main", ""],
  ])("reads %s", (link, repositoryUrl, ref, subdirectory) => {
    expect(parseGitTreeLink(link)).toEqual({ repositoryUrl, ref, subdirectory });
  });

  it.each([
    ["plain http", "http://github.com/org/repo/tree/main"],
    ["another host", "https://gitlab.com/org/repo/tree/main"],
    ["a host that only ends like an accepted one", "https://evilgithub.com/org/repo/tree/main"],
    ["a blob page", "https://github.com/org/repo/blob/main/x"],
    ["Tree in capitals", "https://github.com/org/repo/Tree/main"],
    ["three segments", "https://github.com/org/repo/tree"],
    ["a bad escape", "https://github.com/org/repo/tree/ma%zzin"],
    ["no address at all", "org/repo/tree/main"],
    ["an empty text", ""],
  ])("refuses %s", (_case, link) => {
    expect(parseGitTreeLink(link)).toBeNull();
  });
});

describe("gitTreeUrl", () => {
  it.each([
    ["with a ref and folder", "https://github.com/org/repo.git", "main", "skills/a", "https://github.com/org/repo/tree/main/skills/a"],
    ["without a ref", "https://github.com/org/repo.git", "", "skills/a", "https://github.com/org/repo"],
    ["with an absent ref", "https://gitee.com/org/repo", null, null, "https://gitee.com/org/repo"],
    ["with a ref holding a slash", "https://github.com/org/repo.git", "feature/x", "", "https://github.com/org/repo/tree/feature%2Fx"],
    ["with empty folder segments", "https://github.com/org/repo.git", "v1", "/a//b/", "https://github.com/org/repo/tree/v1/a/b"],
    ["with a space in the folder", "https://GitHub.com/org/repo.git", "main", "my skill", "https://github.com/org/repo/tree/main/my%20skill"],
  ])("gives the tree page %s", (_case, gitUrl, ref, subdirectory, page) => {
    expect(gitTreeUrl(gitUrl, ref, subdirectory)).toBe(page);
  });

  it.each([
    ["an SSH address", "git@github.com:org/repo.git"],
    ["an ssh URL", "ssh://git@github.com/org/repo.git"],
    ["another host", "https://gitlab.com/org/repo.git"],
    ["plain http", "http://github.com/org/repo.git"],
    ["a missing repository", "https://github.com/org"],
  ])("keeps %s unchanged", (_case, gitUrl) => {
    expect(gitTreeUrl(gitUrl, "main", "skills/a")).toBe(gitUrl);
  });
});
