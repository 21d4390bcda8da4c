// What the Updates page derives from the update source field.

function parsed(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

/**
 * The installer download page beside the release document: the path's last segment becomes
 * "download.html", everything else stays. None for an empty field or text that is no absolute URL.
 */
export function downloadPageUrl(fieldText: string): string | null {
  if (fieldText === "") return null;
  const url = parsed(fieldText);
  if (!url) return null;
  const slash = url.pathname.lastIndexOf("/");
  if (slash < 0) return url.href;
  url.pathname = `${url.pathname.slice(0, slash)}/download.html`;
  return url.href;
}

/**
 * The URL to store for the typed text (trimmed), or null when it may not be saved. The shell's updater
 * accepts only https endpoints, so any other scheme (http included) is refused here already.
 */
export function savableUpdateUrl(fieldText: string): string | null {
  const trimmed = fieldText.trim();
  return parsed(trimmed)?.protocol === "https:" ? trimmed : null;
}
