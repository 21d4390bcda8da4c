// Which stored time a message shows; a streaming answer has none yet.
import type { Message } from "../../../foundation/runtime";
import { isStreaming } from "./displayText";

export function messageTimestamp(message: Pick<Message, "role" | "state" | "created_at" | "completed_at">): string | null {
  switch (message.role) {
    case "assistant":
      return isStreaming(message) ? null : (message.completed_at || message.created_at);
    case "user":
      return message.created_at;
    case "system":
      return null;
  }
}
