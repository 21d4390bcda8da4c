// Records and a held fetch for the schedule views' tests.
import { act } from "@testing-library/react";
import { vi } from "vitest";
import { readProject } from "../../../foundation/runtime/records/projects";
import { readScheduledTask, type ScheduledTask } from "../../../foundation/runtime/records/schedules";
import { validConversation, validProject, validScheduledTask } from "../../../foundation/runtime/records/testRecords";
import { jsonReply, type SentRequest, stubFetch, withTokens } from "../../../foundation/runtime/testing/fetchStub";
import { scheduleDateOptions } from "../status/scheduleDates";

export const task = (change: Record<string, unknown> = {}): ScheduledTask => readScheduledTask({ ...validScheduledTask(), ...change });
export const project = (id: string, name: string) => readProject({ ...validProject(), id, display_name: name });
export const conversation = (id: string, title: string, projectId = "p1") => ({ ...validConversation(), id, title, project_id: projectId });

/** A date as the schedule views show it in en-US. */
export const shownDate = (value: string) => new Intl.DateTimeFormat("en-US", scheduleDateOptions).format(new Date(value));

export const isPreview = (request: SentRequest) => request.path.startsWith("/schedules/preview");
/** For `heldFetch`: answers every preview with no runs. */
export const previewOnly = (request: SentRequest) => (isPreview(request) ? jsonReply({ next_runs: [] }) : null);

interface HeldRequest {
  request: SentRequest;
  answer(response: Response): void;
}

/**
 * A fetch whose requests wait until the test answers them, in any order; `answerAt` answers the first
 * (or last) waiting request whose path starts with the given text. Requests `automatic` answers go at once.
 */
export function heldFetch(automatic: (request: SentRequest) => Response | null = () => null) {
  const held: HeldRequest[] = [];
  const sent = stubFetch(
    withTokens((request) => automatic(request) ?? new Promise<Response>((resolve) => held.push({ request, answer: resolve }))),
  );
  const answerAt = async (path: string, response: Response, which: "first" | "last" = "first") => {
    // A write reaches fetch only after its token read; wait until the request is there.
    const index = await vi.waitFor(() => {
      const matches = (entry: HeldRequest) => entry.request.path.startsWith(path);
      const found = which === "first" ? held.findIndex(matches) : held.findLastIndex(matches);
      if (found < 0) throw new Error(`no request to ${path} is waiting; waiting: ${held.map((entry) => entry.request.path).join(", ")}`);
      return found;
    });
    const [entry] = held.splice(index, 1);
    await act(async () => entry!.answer(response));
  };
  return { sent, held, answerAt };
}
