import { mkdtempSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import productConfig from "../../../product.config.json";
import { buildBinary, startListeningProcess, type ListeningProcess } from "./processes";
import { writeRecordingOpener, type RecordingOpener } from "./recordingOpener";

/** Which embedded build the page server answers with: the production build or the tests' fixture page. */
export type PageSite = "app" | "fixture";

export function startPageServer(site: PageSite): Promise<ListeningProcess> {
  return startListeningProcess(buildBinary("qm_e2e_asset_server"), [site]);
}

/** Where the production build looks for the runtime: a fixed port, so only one such runtime can run. */
export const appRuntimePort = productConfig.ports.installedRuntime;

/** A running stand-in runtime. It opens nothing on the desktop: every target handed to its opener (a
 * web address, a file or a folder) is appended as one line to a file of its data folder instead. */
export interface RuntimeProcess extends ListeningProcess, Omit<RecordingOpener, "path"> {
  dataDirectory: string;
  /** Replaces the IM chats the runtime takes as discovered; it reads them on its next endpoint list,
   * bind or recipient search. */
  writeImEndpoints(endpoints: readonly ImEndpointEntry[]): void;
}

/** One IM chat of the runtime's endpoints file. */
export interface ImEndpointEntry {
  provider: "feishu" | "dingtalk" | "wecom";
  channel_id: string;
  subject_type: "direct" | "group";
  subject_id: string;
  display_name?: string;
}

/** Writes the endpoints file with a modification time later than any before it: the runtime reads the
 * file again only when that time changes, and two writes within one clock tick could share it. */
function imEndpointsWriter(file: string) {
  let version = 0;
  return (endpoints: readonly ImEndpointEntry[]) => {
    writeFileSync(file, JSON.stringify({ endpoints }));
    version += 1;
    const seconds = Date.now() / 1000 + version;
    utimesSync(file, seconds, seconds);
  };
}

/** The stand-in runtime with its own data folder, serving the given page origin besides the app's: on a
 * free port, or with `port` on that one, failing plainly when something else holds it. `environment`
 * adds variables for the runtime (`QUILLMERE_RUNTIME_EXECUTION_BACKEND` and the like). */
export async function startRuntime(pageOrigin: string, port = 0, environment: Record<string, string> = {}): Promise<RuntimeProcess> {
  const prefix = productConfig.technicalPrefix;
  const dataDirectory = mkdtempSync(join(tmpdir(), "qm-e2e-runtime-"));
  const opener = writeRecordingOpener(dataDirectory);
  const imEndpointsFile = join(dataDirectory, "im-endpoints.json");
  const writeImEndpoints = imEndpointsWriter(imEndpointsFile);
  writeImEndpoints([]);
  const runtime = await startListeningProcess(buildBinary(productConfig.runtime.sidecarName), [], {
    [`${prefix}_RUNTIME_PORT`]: String(port),
    [`${prefix}_DATA_DIR`]: dataDirectory,
    [`${prefix}_RUNTIME_ALLOWED_ORIGINS`]: pageOrigin,
    [`${prefix}_RUNTIME_OPENER`]: opener.path,
    [`${prefix}_RUNTIME_IM_ENDPOINTS`]: imEndpointsFile,
    ...environment,
  }).catch((error: Error) => {
    rmSync(dataDirectory, { recursive: true, force: true });
    if (port === 0) throw error;
    throw new Error(`the runtime could not listen on 127.0.0.1:${port}, which the app build talks to; is another app or runtime using it?\n${error.message}`);
  });
  return {
    url: runtime.url,
    dataDirectory,
    openedTargets: opener.openedTargets,
    waitForOpened: opener.waitForOpened,
    writeImEndpoints,
    stop: async () => {
      await runtime.stop();
      rmSync(dataDirectory, { recursive: true, force: true });
    },
  };
}
