// The IM endpoints the runtime has discovered; a load overtaken by a newer one applies nothing.
import { useCallback, useRef, useState } from "react";
import { errorMessage } from "../../foundation/errorMessage";
import { RuntimeClient, type ImDiscoveredEndpoint } from "../../foundation/runtime";
import { useLatest } from "../conversationHandlers/useLatest";

export function useImEndpoints(onError: (message: string) => void) {
  const [endpoints, setEndpoints] = useState<readonly ImDiscoveredEndpoint[]>([]);
  const [loading, setLoading] = useState(false);
  const requestRef = useRef(0);
  const onErrorRef = useLatest(onError);

  const load = useCallback(async () => {
    const request = ++requestRef.current;
    setLoading(true);
    try {
      const { endpoints: found } = await RuntimeClient.imEndpoints();
      if (request === requestRef.current) setEndpoints(found);
    } catch (error) {
      if (request === requestRef.current) onErrorRef.current(errorMessage(error));
    } finally {
      if (request === requestRef.current) setLoading(false);
    }
  }, [onErrorRef]);

  const clear = useCallback(() => {
    requestRef.current += 1;
    setEndpoints([]);
    setLoading(false);
  }, []);

  return { endpoints, loading, load, clear };
}
