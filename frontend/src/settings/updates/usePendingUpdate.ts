// Whether the shell holds a verified downloaded update, and the restart that installs it.
import { useEffect, useRef, useState } from "react";
import {
  clearUpdateInstalling,
  clearUpdateProgress,
  commandErrorText,
  fetchPendingUpdate,
  holdSubscription,
  installFailedText,
  installPendingUpdate,
  listenUpdateDownloaded,
  type PendingUpdateInfo,
  restartApplication,
  updaterActive,
} from "./updateController";

export interface PendingUpdateState {
  ready: { ready: boolean; update: PendingUpdateInfo | null };
  /** Installs the pending update and restarts; rejects with the failed command's text. */
  restart(): Promise<void>;
}

export function usePendingUpdate(): PendingUpdateState {
  const [update, setUpdate] = useState<PendingUpdateInfo | null>(null);
  const mounted = useRef(false);
  // Raised by every answer taken, so that an older query's answer cannot replace a newer one.
  const generation = useRef(0);

  const take = (pending: PendingUpdateInfo | null) => {
    generation.current += 1;
    if (mounted.current) setUpdate(pending);
  };

  useEffect(() => {
    mounted.current = true;
    if (!updaterActive()) return () => void (mounted.current = false);
    const asked = generation.current;
    fetchPendingUpdate().then(
      (pending) => {
        if (!mounted.current || asked !== generation.current) return;
        if (pending) clearUpdateProgress();
        take(pending);
      },
      () => {},
    );
    const endDownloaded = holdSubscription(
      listenUpdateDownloaded((downloaded) => {
        if (!mounted.current) return;
        clearUpdateProgress();
        take(downloaded);
      }),
    );
    return () => {
      mounted.current = false;
      endDownloaded();
    };
  }, []);

  const restart = async () => {
    if (!updaterActive()) return;
    try {
      // On success the shell ends the application inside the install command; on Linux it answers first.
      await installPendingUpdate();
      clearUpdateInstalling();
      clearUpdateProgress();
      await restartApplication();
    } catch (failure) {
      const remaining = await fetchPendingUpdate().catch(() => null);
      take(remaining);
      if (remaining === null) clearUpdateInstalling();
      throw new Error(commandErrorText(failure, installFailedText), { cause: failure });
    }
  };

  return { ready: { ready: update !== null, update }, restart };
}
