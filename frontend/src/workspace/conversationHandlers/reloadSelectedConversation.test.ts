import { act } from "@testing-library/react";
import { cachedList } from "../../foundation/workspace/reducer/conversationCache";
import { conversation, detail } from "../../foundation/workspace/testing/workspaceFixtures";
import { renderedStore } from "../../foundation/workspace/testing/renderedStore";
import { createProjectActivation } from "../actions/projectActivation";
import type { ActionContext } from "../actions/workspaceActionContext";
import type { HandlerDeps } from "./handlerDeps";
import { createSelectedConversationReload } from "./reloadSelectedConversation";

describe("the re-read of the selected conversation that the runtime asks for", () => {
  it("renders what it read, and the list it refreshes, as transitions that give way to input and frames; a refresh someone waits for stays urgent", async () => {
    const { store, urgentlyShown } = renderedStore();
    const renamed = conversation("c1", { title: "Renamed", project_id: "p1" });
    const client = { conversation: vi.fn(async () => detail(renamed)), conversations: vi.fn(async () => [renamed]) };
    const { stateRef, dispatch } = store();
    const actions = createProjectActivation({ stateRef, dispatch, client, notice: () => {} } as unknown as ActionContext);
    const reload = createSelectedConversationReload({
      dispatch,
      client,
      actions,
      runController: { ensureRunWatched: vi.fn() },
      selectedConversationIdRef: { current: "c1" },
    } as unknown as HandlerDeps);

    await act(() => reload("c1"));
    expect(urgentlyShown((state) => state.conversation?.conversation.title === "Renamed")).toBe(false);
    expect(urgentlyShown((state) => cachedList(state.conversationLists, "p1", "active") !== undefined)).toBe(false);

    client.conversations.mockResolvedValueOnce([]);
    await act(() => actions.refreshConversationList("p1", "archived"));
    expect(urgentlyShown((state) => cachedList(state.conversationLists, "p1", "archived") !== undefined)).toBe(true);
  });
});
