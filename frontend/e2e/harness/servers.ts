import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import productConfig from "../../../product.config.json";
import { buildBinary, startListeningProcess, type ListeningProcess } from "./processes";

/// Which embedded build the page server answers with: the production build or the tests' fixture page.
export type PageSite = "app" | "fixture";

export function startPageServer(site: PageSite): Promise<ListeningProcess> {
  return startListeningProcess(buildBinary("qm_e2e_asset_server"), [site]);
}

/// The stand-in runtime on a free port with its own data folder, serving the given page origin besides the app's.
export async function startRuntime(pageOrigin: string): Promise<ListeningProcess> {
  const prefix = productConfig.technicalPrefix;
  const dataDirectory = mkdtempSync(join(tmpdir(), "qm-e2e-runtime-"));
  const runtime = await startListeningProcess(buildBinary(productConfig.runtime.sidecarName), [], {
    [`${prefix}_RUNTIME_PORT`]: "0",
    [`${prefix}_DATA_DIR`]: dataDirectory,
    [`${prefix}_RUNTIME_ALLOWED_ORIGINS`]: pageOrigin,
  });
  return {
    url: runtime.url,
    stop: async () => {
      await runtime.stop();
      rmSync(dataDirectory, { recursive: true, force: true });
    },
  };
}
