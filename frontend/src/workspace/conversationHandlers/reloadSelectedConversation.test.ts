import { act } from "@testing-library/react";
import { cachedList } from "../../foundation/workspace/reducer/conversationCache";
import { conversation, detail } from "../../foundation/workspace/testing/workspaceFixtures";
import { renderedStore } from "../../foundation/workspace/testing/renderedStore";
import { createProjectActivation } from "../actions/projectActivation";
import type { ActionContext } from "../actions/workspaceActionContext";
import type { HandlerDeps } from "./handlerDeps";
import { message, runOf } from "../runs/testing/runFixtures";
import { createSelectedConversationReload } from "./reloadSelectedConversation";

function reloadOf(read: ReturnType<typeof detail>) {
  const { store, urgentlyShown } = renderedStore();
  const client = { conversation: vi.fn(async () => read), conversations: vi.fn(async () => [read.conversation]) };
  const { stateRef, dispatch } = store();
  const actions = createProjectActivation({ stateRef, dispatch, client, notice: () => {} } as unknown as ActionContext);
  const reload = createSelectedConversationReload({
    dispatch,
    client,
    actions,
    runController: { ensureRunWatched: vi.fn() },
    selectedConversationIdRef: { current: read.conversation.id },
  } as unknown as HandlerDeps);
  return { store, urgentlyShown, client, actions, reload };
}

describe("the re-read of the selected conversation that the runtime asks for", () => {
  it("renders what it read, and the list it refreshes, as transitions that give way to input and frames; a refresh someone waits for stays urgent", async () => {
    const { urgentlyShown, client, actions, reload } = reloadOf(detail(conversation("c1", { title: "Renamed", project_id: "p1" })));

    await act(() => reload("c1"));
    expect(urgentlyShown((state) => state.conversation?.conversation.title === "Renamed")).toBe(false);
    expect(urgentlyShown((state) => cachedList(state.conversationLists, "p1", "active") !== undefined)).toBe(false);

    client.conversations.mockResolvedValueOnce([]);
    await act(() => actions.refreshConversationList("p1", "archived"));
    expect(urgentlyShown((state) => cachedList(state.conversationLists, "p1", "archived") !== undefined)).toBe(true);
  });

  it("keeps what has streamed of an answer beyond what it read, and the messages it read as they are shown", async () => {
    const runs = [runOf("r1", "running", { trigger_message_id: "u1" })];
    const asked = message("u1", "user", { run_id: "r1" });
    const open = detail(conversation("c1", { project_id: "p1" }), { messages: [asked, message("stream-r1", "assistant", { run_id: "r1", state: "streaming", content: "Streamed so far" })], runs });
    const read = detail(conversation("c1", { project_id: "p1" }), { messages: [message("u1", "user", { run_id: "r1" }), message("a1", "assistant", { run_id: "r1", state: "streaming", content: "Streamed" })], runs });
    const { store, reload } = reloadOf(read);
    act(() => store().dispatch({ type: "SET_CONVERSATION", value: open }));
    await act(() => reload("c1"));
    const shown = store().state.conversation!.messages;
    expect(shown.map((entry) => [entry.id, entry.content])).toEqual([
      ["u1", "user u1"],
      ["a1", "Streamed so far"],
    ]);
    expect(shown[0]).toBe(asked);
  });
});
