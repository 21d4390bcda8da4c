// The web pages of the two code hosts whose folder links name a repository, a ref and a folder in one address.

/** Compared without case. */
const treeLinkHosts = ["github.com", "gitee.com"];

export interface GitTreeLink {
  repositoryUrl: string;
  ref: string;
  /** Empty for the repository root. */
  subdirectory: string;
}

function absoluteUrl(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

const onTreeLinkHost = (url: URL) => url.protocol === "https:" && treeLinkHosts.includes(url.hostname.toLowerCase());

/** The host with its port as the user wrote it; the parser would give it in lower case. */
function writtenHost(text: string, url: URL): string {
  const written = /^https:\/\/(?:[^@/?#\\]*@)?([^/?#\\]*)/i.exec(text)?.[1];
  return written !== undefined && written.toLowerCase() === url.host ? written : url.host;
}

function decodedSegments(pathname: string): string[] | null {
  const segments: string[] = [];
  for (const segment of pathname.split("/")) {
    if (segment === "") continue;
    try {
      segments.push(decodeURIComponent(segment));
    } catch {
      return null;
    }
  }
  return segments;
}

/** The repository, ref and folder of a tree link such as https://github.com/org/repo/tree/main/skills/a; null
 * for anything else. The ref is always one segment: a branch written with a slash loses its rest to the folder. */
export function parseGitTreeLink(text: string): GitTreeLink | null {
  const trimmed = text.trim();
  const url = absoluteUrl(trimmed);
  if (!url || !onTreeLinkHost(url)) return null;
  const segments = decodedSegments(url.pathname);
  if (!segments || segments.length < 4 || segments[2] !== "tree") return null;
  const [owner, repository, , ref, ...folder] = segments as [string, string, string, string, ...string[]];
  return {
    repositoryUrl: `https://${writtenHost(trimmed, url)}/${owner}/${repository}.git`,
    ref,
    subdirectory: folder.join("/"),
  };
}

/** The web page of an installed git source on one of the two hosts, else the git address itself. */
export function gitTreeUrl(gitUrl: string, ref?: string | null, subdirectory?: string | null): string {
  const url = absoluteUrl(gitUrl);
  if (!url || !onTreeLinkHost(url)) return gitUrl;
  const [owner, repository] = url.pathname.split("/").filter((segment) => segment !== "");
  if (!owner || !repository) return gitUrl;
  const name = repository.replace(/\.git$/, "");
  const page = `https://${url.host}/${encodeURIComponent(owner)}`;
  if (!ref) return `${page}/${encodeURIComponent(name)}`;
  const folder = (subdirectory ?? "").split("/").filter((segment) => segment !== "");
  return `${page}/${[name, "tree", ref, ...folder].map((item) => encodeURIComponent(item)).join("/")}`;
}
