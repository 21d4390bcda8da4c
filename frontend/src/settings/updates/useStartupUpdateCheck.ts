// The check that the workspace runs once per page load, when the page is idle: it finds an available
// update for the settings and resumes a download that the user asked for before the app was closed.
import { useEffect, useRef, useState } from "react";
import {
  checkForUpdate,
  clearUpdateInstalling,
  clearUpdateProgress,
  downloadUpdate,
  fetchPendingUpdate,
  holdSubscription,
  listenUpdateDownloadProgress,
  readUpdateInstalling,
  readUpdateUrl,
  type UpdateCheckResult,
  updaterActive,
  writeUpdateProgress,
} from "./updateController";
import { whenIdle } from "../../foundation/dom/whenIdle";

export const startupIdleTimeoutMs = 10_000;
export const startupFallbackDelayMs = 5_000;

/** The start-up check's result when it found an update, else null (also before it has run). */
export function useStartupUpdateCheck(): UpdateCheckResult | null {
  const [result, setResult] = useState<UpdateCheckResult | null>(null);
  const resultSet = useRef(false);

  useEffect(() => {
    if (!updaterActive()) return;
    let mounted = true;
    // Records the progress of any download, whoever started it, for the Updates page to pick up.
    const endProgress = holdSubscription(listenUpdateDownloadProgress(writeUpdateProgress));

    const check = async () => {
      const url = readUpdateUrl();
      const found = await checkForUpdate(url);
      if (!mounted) return;
      if (!found?.available) {
        clearUpdateInstalling();
        clearUpdateProgress();
        return;
      }
      if (!resultSet.current) {
        resultSet.current = true;
        setResult(found);
      }
      if (!readUpdateInstalling()) return;
      const pending = await fetchPendingUpdate();
      if (!mounted) return;
      clearUpdateProgress();
      // The app was closed during the download the user asked for: it starts again from zero.
      if (pending === null) await downloadUpdate(url);
    };
    const checkLater = () => {
      check().catch(() => {
        // Offline or refused: the flag and the progress stay for the next start.
      });
    };
    const cancelCheck = whenIdle(checkLater, { timeoutMs: startupIdleTimeoutMs, fallbackMs: startupFallbackDelayMs });

    return () => {
      mounted = false;
      cancelCheck();
      endProgress();
    };
  }, []);

  return result;
}
