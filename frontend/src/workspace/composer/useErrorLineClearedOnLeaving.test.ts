import { renderHook } from "@testing-library/react";
import type { ComposerSession, ComposerSessionUpdate } from "./composerProps";
import { composerSession } from "./testing/composerFixtures";
import { useErrorLineClearedOnLeaving } from "./useErrorLineClearedOnLeaving";

/** The shell's sessions, changed as the shell changes them: each update for the conversation named. */
function sessionsWith(lines: Record<string, string | null>) {
  const sessions = new Map<string, ComposerSession>(Object.entries(lines).map(([id, line]) => [id, composerSession({ attachmentError: line })]));
  const update = (id: string, change: ComposerSessionUpdate) => sessions.set(id, change(sessions.get(id) ?? composerSession()));
  const read = () => Object.fromEntries([...sessions].map(([id, session]) => [id, session.attachmentError ?? null]));
  return { update, lines: read };
}

describe("useErrorLineClearedOnLeaving", () => {
  it("clears the line of the conversation left, and of no other", () => {
    const { update, lines } = sessionsWith({ c1: "Unsupported image format: a.gif.", c2: "Disk full", c3: "Busy" });
    const { rerender } = renderHook(({ id }) => useErrorLineClearedOnLeaving(id, update), { initialProps: { id: "c1" as string | null } });
    expect(lines()).toEqual({ c1: "Unsupported image format: a.gif.", c2: "Disk full", c3: "Busy" });
    // Opened again, as a reload of the same conversation does: no switch.
    rerender({ id: "c1" });
    expect(lines().c1).toBe("Unsupported image format: a.gif.");
    rerender({ id: "c2" });
    expect(lines()).toEqual({ c1: null, c2: "Disk full", c3: "Busy" });
    rerender({ id: null });
    expect(lines()).toEqual({ c1: null, c2: null, c3: "Busy" });
  });

  it("keeps what an intake that ended while its conversation was away wrote, until the user leaves it again", () => {
    const { update, lines } = sessionsWith({ c1: null, c2: null });
    const { rerender } = renderHook(({ id }) => useErrorLineClearedOnLeaving(id, update), { initialProps: { id: "c1" } });
    rerender({ id: "c2" });
    // The upload begun in c1 fails while c2 is shown.
    update("c1", (session) => ({ ...session, attachmentError: "The content of broken.png is not a PNG image." }));
    rerender({ id: "c1" });
    expect(lines().c1).toBe("The content of broken.png is not a PNG image.");
    rerender({ id: "c2" });
    expect(lines().c1).toBeNull();
  });
});
