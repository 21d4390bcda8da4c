// The workspace operations against the real stand-in runtime.
import { paths, refusal, startTestRuntime, workspaceOver, type TestRuntime } from "../conversationHandlers/testing/workspaceIntegration";
import { runtimeBinaryPresent } from "../../../e2e/harness/runtimeProcess";
import type { Project } from "../../foundation/runtime";
import { translate } from "../../foundation/i18n/translate";
import { createCompaction } from "./useCompaction";

let test: TestRuntime;

beforeAll(async () => {
  if (runtimeBinaryPresent) test = await startTestRuntime();
});
afterAll(async () => test?.stop());

const ids = (entries: readonly { id: string }[]) => entries.map((entry) => entry.id);

/** A page whose store holds the runtime's active projects, in its order. */
async function pageWithProjects(count: number) {
  const projects: Project[] = [];
  for (let index = 0; index < count; index += 1) projects.push(await test.openFolder(`p${index}`));
  const page = workspaceOver(test.runtime.baseUrl);
  page.dispatch({ type: "SET", key: "projects", value: await page.client.projects("active") });
  page.takeSent();
  return { page, projects };
}

/** Archives every active project, so that each test starts from its own. */
async function clearActiveProjects() {
  for (const project of await test.other.projects("active")) await test.other.archiveProject(project.id);
}

describe.runIf(runtimeBinaryPresent)("ordered project writes", () => {
  beforeEach(clearActiveProjects);

  it("sends two quick reorders in order, and the store holds the second answer", async () => {
    const { page } = await pageWithProjects(3);
    const [a, b, c] = ids(page.stateRef.current.projects);
    const first = page.actions.finishProjectSort({ active: { id: a! }, over: { id: c! } });
    const second = page.actions.pinProjectToTop(page.stateRef.current.projects.find((entry) => entry.id === c)!);
    await Promise.all([first, second]);
    const sent = page.takeSent();
    expect(paths(sent)).toEqual(["PUT /projects/order", "PUT /projects/order"]);
    expect(sent.map((request) => (request.body as { project_ids: string[] }).project_ids)).toEqual([
      [b, c, a],
      [c, b, a],
    ]);
    expect(ids(page.stateRef.current.projects)).toEqual([c, b, a]);
    expect(ids(await test.other.projects("active"))).toEqual([c, b, a]);
  });

  it("repairs a refused latest write with the runtime's order and shows nothing", async () => {
    const { page } = await pageWithProjects(3);
    const stored = ids(page.stateRef.current.projects);
    page.refusals.push((method, path) => (method === "PUT" && path === "/projects/order" ? refusal(503, "Order store busy") : null));
    await page.actions.pinProjectToTop(page.stateRef.current.projects[2]!);
    expect(paths(page.takeSent())).toEqual(["PUT /projects/order", "GET /projects?state=active"]);
    expect(ids(page.stateRef.current.projects)).toEqual(stored);
    expect(page.stateRef.current.notice).toBeNull();
  });

  it("quotes the re-read's error when the write and the re-read both fail", async () => {
    const { page } = await pageWithProjects(2);
    page.refusals.push(
      (method, path) => (method === "PUT" && path === "/projects/order" ? refusal(503, "Order store busy") : null),
      (method, path) => (method === "GET" && path === "/projects" ? refusal(503, "Project list unavailable") : null),
    );
    const optimistic = [...page.stateRef.current.projects].reverse();
    await page.actions.pinProjectToTop(optimistic[0]!);
    expect(page.stateRef.current.notice).toBe("Unable to save project order: Project list unavailable");
    expect(ids(page.stateRef.current.projects)).toEqual(ids(optimistic));
  });
});

describe.runIf(runtimeBinaryPresent)("archiving and deleting the open project", () => {
  beforeEach(clearActiveProjects);

  it("opens the first remaining active project with its list, and clears the workspace after the last", async () => {
    const { page, projects } = await pageWithProjects(2);
    const [open, next] = projects as [Project, Project];
    const chat = await test.other.createConversation(next.id);
    await page.actions.activateProject(open);
    page.takeSent();
    await expect(page.actions.archiveProject(open)).resolves.toBe(true);
    expect(page.stateRef.current.project?.id).toBe(next.id);
    expect(ids(page.stateRef.current.conversationLists.get(next.id)?.get("active") ?? [])).toEqual([chat.id]);
    expect(paths(page.takeSent())).toEqual([
      `POST /projects/${open.id}/archive`,
      "GET /projects?state=active",
      `GET /projects/${next.id}/conversations?state=active`,
    ]);

    await expect(page.actions.archiveProject(next)).resolves.toBe(true);
    expect(page.stateRef.current.project).toBeNull();
    expect(page.stateRef.current.projects).toEqual([]);
  });

  it("reloads the archived list for the rail and reads the active list to choose the next project", async () => {
    const { page, projects } = await pageWithProjects(2);
    const [open, next] = projects as [Project, Project];
    await test.other.archiveProject(open.id);
    await page.actions.changeProjectListState("archived");
    await page.actions.activateProject(open);
    page.takeSent();
    await expect(page.actions.deleteProject(open)).resolves.toBe(true);
    expect(paths(page.takeSent())).toEqual([
      `DELETE /projects/${open.id}`,
      "GET /projects?state=archived",
      "GET /projects?state=active",
      `GET /projects/${next.id}/conversations?state=active`,
    ]);
    expect(ids(page.stateRef.current.projects)).not.toContain(open.id);
    expect(page.stateRef.current.project?.id).toBe(next.id);
  });
});

describe.runIf(runtimeBinaryPresent)("the conversation filter", () => {
  it("only flips when no project is expanded", async () => {
    const page = workspaceOver(test.runtime.baseUrl);
    await page.actions.changeConversationListState("archived");
    expect(page.sent).toEqual([]);
    expect(page.stateRef.current.conversationListState).toBe("archived");
  });

  it("goes back to active with the runtime's message when an expanded project was deleted elsewhere", async () => {
    const project = await test.openFolder("gone");
    const page = workspaceOver(test.runtime.baseUrl);
    await page.actions.expandProject(project);
    await test.other.deleteProject(project.id);
    await page.actions.changeConversationListState("archived");
    expect(page.stateRef.current.conversationListState).toBe("active");
    expect(page.stateRef.current.notice).toBe("Project not found");
    expect(page.stateRef.current.isLoadingConversations).toBe(false);
  });
});

describe.runIf(runtimeBinaryPresent)("renaming and compacting", () => {
  it("refuses a blank project name without a request", async () => {
    const project = await test.openFolder("named");
    const page = workspaceOver(test.runtime.baseUrl);
    page.actions.beginProjectRename(project);
    page.dispatch({ type: "SET", key: "projectRenameValue", value: " \t " });
    await page.actions.renameProject({ preventDefault: () => {} }, project.id);
    expect(page.stateRef.current.notice).toBe("Enter a project name.");
    expect(page.sent).toEqual([]);
  });

  it("says there is nothing to compact in a fresh conversation and reads nothing again", async () => {
    const project = await test.openFolder("fresh");
    const chat = await test.other.createConversation(project.id);
    const page = workspaceOver(test.runtime.baseUrl);
    await page.handlers.selectConversation(chat.id, project);
    const compact = createCompaction({
      stateRef: page.stateRef,
      dispatch: page.dispatch,
      client: page.client,
      t: (key, params) => translate("en-US", key, params),
      selectedConversationIdRef: page.selection.selectedConversationIdRef,
      shouldFollowTranscriptRef: { current: false },
      blocked: () => false,
      setCompacting: () => {},
    });
    page.takeSent();
    await compact();
    expect(page.stateRef.current.notice).toBe("Nothing to compact yet. More history is required.");
    expect(paths(page.takeSent())).toEqual([`POST /conversations/${chat.id}/compact`]);
  });
});
