import { useEffect, useState } from "react";
import { errorMessage } from "../../foundation/errorMessage";
import { type Conversation, RuntimeClient } from "../../foundation/runtime";

export interface AvailableChats {
  chats: readonly Conversation[];
  loading: boolean;
  error: string | null;
}

const none: AvailableChats = { chats: [], loading: false, error: null };

/**
 * The project's active chats that hold no task yet (a chat holds at most one), in the runtime's order;
 * asked again for every project chosen, and nothing while `enabled` is false or no project is chosen.
 */
export function useAvailableChats(projectId: string, enabled: boolean): AvailableChats {
  const [state, setState] = useState<AvailableChats>(none);

  useEffect(() => {
    if (!enabled || !projectId) {
      setState(none);
      return;
    }
    let current = true;
    setState({ chats: [], loading: true, error: null });
    Promise.all([RuntimeClient.conversations(projectId, "active"), RuntimeClient.schedules()]).then(
      ([conversations, tasks]) => {
        if (!current) return;
        const taken = new Set(tasks.map((task) => task.conversation_id));
        setState({ chats: conversations.filter((conversation) => !taken.has(conversation.id)), loading: false, error: null });
      },
      (error: unknown) => current && setState({ chats: [], loading: false, error: errorMessage(error) }),
    );
    return () => {
      current = false;
    };
  }, [projectId, enabled]);

  return state;
}
