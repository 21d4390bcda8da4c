// The delivery results of the conversation's newest run, asked again while the run is active.
import { useEffect, useState } from "react";
import { errorMessage } from "../../foundation/errorMessage";
import { RuntimeClient, type ImDelivery, type Run } from "../../foundation/runtime";
import { useLatest } from "../conversationHandlers/useLatest";
import { activeRunStatuses } from "../runs/runStatuses";

export const deliveryPollMs = 1200;

export function useImDeliveries(conversationId: string, run: Pick<Run, "id" | "status"> | null, onError: (message: string) => void) {
  const [deliveries, setDeliveries] = useState<readonly ImDelivery[]>([]);
  const onErrorRef = useLatest(onError);
  const runId = run?.id ?? null;
  const status = run?.status ?? null;

  useEffect(() => {
    if (runId === null) {
      setDeliveries([]);
      return;
    }
    // A finished run is asked once; an active one again after each answer, until its status changes.
    const active = status !== null && activeRunStatuses.has(status);
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const ask = async () => {
      try {
        const reply = await RuntimeClient.imRunDeliveries(runId);
        if (stopped) return;
        setDeliveries(reply.deliveries.filter((delivery) => delivery.conversation_id === conversationId));
      } catch (error) {
        if (stopped) return;
        onErrorRef.current(errorMessage(error));
      }
      if (active && !stopped) timer = setTimeout(() => void ask(), deliveryPollMs);
    };
    void ask();
    return () => {
      stopped = true;
      if (timer !== null) clearTimeout(timer);
    };
  }, [conversationId, runId, status, onErrorRef]);

  return deliveries;
}
