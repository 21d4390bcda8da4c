import { writeFileSync } from "node:fs";
import type { Reporter, TestModule } from "vitest/node";

/** What e2e/run_shards.mjs learns of each file of a shard: how it ended and how long it took in all
 * (environment, imports, hooks and tests), for balancing later shards. Written to QM_E2E_SHARD_REPORT. */
export default class ShardReporter implements Reporter {
  onTestRunEnd(testModules: ReadonlyArray<TestModule>) {
    const report = process.env.QM_E2E_SHARD_REPORT;
    if (!report) return;
    const files = testModules.map((module) => {
      const diagnostic = module.diagnostic();
      const milliseconds =
        diagnostic.environmentSetupDuration + diagnostic.prepareDuration + diagnostic.collectDuration + diagnostic.setupDuration + diagnostic.duration;
      return { file: module.moduleId, state: module.state(), seconds: Math.round(milliseconds / 100) / 10 };
    });
    writeFileSync(report, JSON.stringify({ files }));
  }
}
