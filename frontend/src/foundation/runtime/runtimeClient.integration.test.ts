// Drives RuntimeClient against the real stand-in runtime: no stubs between the client and the runtime.
import { EventSource } from "eventsource";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { ApiError } from "./apiError";
import type { RunEvent } from "./records/runEvents";
import { createRuntimeClient, type RuntimeClient } from "./runtimeClient";
import { SETTINGS_FEEDBACK_EVENT } from "./settingsFeedback";
import type { EventSourceLike } from "./streams/eventSource";
import { type RunningRuntime, runtimeBinary, runtimeBinaryPresent, startRuntime } from "../../../e2e/harness/runtimeProcess";
import { modelProfileWrite } from "../workspace/testing/workspaceFixtures";

const feedback: string[] = [];
const sentPaths: string[] = [];
let dataDir = "";
let projectDir = "";
let runtime: RunningRuntime;
let client: RuntimeClient;

function clientFor(baseUrl: string): RuntimeClient {
  const feedbackTarget = new EventTarget();
  feedbackTarget.addEventListener(SETTINGS_FEEDBACK_EVENT, (event) => feedback.push(String((event as CustomEvent).detail)));
  return createRuntimeClient({
    baseUrl,
    fetch: (input, init) => {
      sentPaths.push(new URL(String(input)).pathname);
      return fetch(input, init);
    },
    openEventSource: (url) => new EventSource(url) as unknown as EventSourceLike,
    isInShell: () => true,
    feedbackTarget: () => feedbackTarget,
  });
}

/** Follows a run's stream until its terminal event, returning every event seen. */
function followRun(runId: string): Promise<RunEvent[]> {
  return new Promise((resolve) => {
    const seen: RunEvent[] = [];
    const stream = client.events(runId, (event) => {
      seen.push(event);
      if (["completed", "error", "cancelled", "end"].includes(event.kind)) {
        stream.close();
        resolve(seen);
      }
    });
  });
}

/** Runs a settings round trip, or skips it when this runtime does not serve the family yet (404). */
async function roundTrip(context: { skip: (note?: string) => void }, family: string, body: () => Promise<void>) {
  try {
    await body();
  } catch (error) {
    if (error instanceof ApiError && error.status === 404) context.skip(`the runtime does not serve ${family} yet`);
    throw error;
  }
}

describe.runIf(runtimeBinaryPresent)("RuntimeClient against the stand-in runtime", () => {
  beforeAll(async () => {
    dataDir = mkdtempSync(join(tmpdir(), "quillmere-runtime-data-"));
    projectDir = mkdtempSync(join(tmpdir(), "quillmere-project-"));
    writeFileSync(join(projectDir, "README.md"), "# Site\n");
    runtime = await startRuntime(dataDir);
    client = clientFor(runtime.baseUrl);
    await client.waitForRuntime(10_000);
  });

  afterAll(async () => {
    await runtime?.stop();
    rmSync(dataDir, { recursive: true, force: true });
    rmSync(projectDir, { recursive: true, force: true });
  });

  beforeEach(() => {
    feedback.length = 0;
    sentPaths.length = 0;
  });

  it("opens a project, creates a conversation, sends a message and follows its run to completed", async () => {
    const opened = await client.openProject(projectDir);
    expect(opened.project.canonical_path).toBe(projectDir);
    expect((await client.projects()).map((project) => project.id)).toContain(opened.project.id);

    const conversation = await client.createConversation(opened.project.id);
    expect(conversation).toMatchObject({ project_id: opened.project.id, lifecycle_state: "active" });

    const sent = await client.send(conversation.id, "Hello from the integration test");
    expect(sent.queued).toBe(false);
    const events = await followRun(sent.run.id);
    expect(events.map((event) => event.kind)).toContain("assistant_delta");
    expect(events.at(-1)?.kind).toBe("completed");
    const sequences = events.map((event) => event.sequence).filter((sequence) => sequence !== null);
    expect(sequences).toEqual([...sequences].sort((a, b) => a - b));

    const detail = await client.conversation(conversation.id);
    expect(detail.runs[0]).toMatchObject({ id: sent.run.id, status: "succeeded" });
    expect(detail.messages.map((message) => message.role)).toEqual(["user", "assistant"]);
    expect(feedback).toEqual([]);
  });

  it("opens the workspace stream and asks its listener to resynchronise", async () => {
    const states: string[] = [];
    const first = await new Promise<unknown>((resolve) => {
      const stream = client.runtimeEvents(
        (event) => {
          stream.close();
          resolve(event);
        },
        (state) => states.push(state),
      );
    });
    expect(first).toEqual({ kind: "workspace.sync" });
    expect(states).toEqual(["connected", "disconnected"]);
  });

  it("answers a missing conversation with ApiError 404", async () => {
    await expect(client.conversation("no-such-conversation")).rejects.toMatchObject({ name: "ApiError", status: 404 });
  });

  it("repeats a write refused after a runtime restart, with a freshly fetched token", async () => {
    const opened = await client.openProject(projectDir);
    await runtime.stop();
    runtime = await startRuntime(dataDir, runtime.port);
    sentPaths.length = 0;

    const renamed = await client.renameProject(opened.project.id, "Renamed site");
    expect(renamed.display_name).toBe("Renamed site");
    const renamePath = `/projects/${opened.project.id}`;
    expect(sentPaths).toEqual([renamePath, "/runtime/request-token", renamePath]);
  });

  it("round-trips the permission policy of a project", async (context) => {
    const opened = await client.openProject(projectDir);
    await roundTrip(context, "permission policies", async () => {
      await client.saveProjectPermissionPreset(opened.project.id, "full_access");
      expect(await client.projectPermissionPolicy(opened.project.id)).toMatchObject({ filesystem_read: "allow", filesystem_write: "allow" });
      expect(feedback).toEqual(["saved"]);
    });
  });

  it("round-trips the context settings", async (context) => {
    await roundTrip(context, "context settings", async () => {
      await client.saveContextSettings({ auto_compact_threshold: 0.7 });
      expect(await client.contextSettings()).toMatchObject({ auto_compact_threshold: 0.7 });
      expect(feedback).toEqual(["saved"]);
    });
  });

  it("round-trips an environment variable", async (context) => {
    await roundTrip(context, "environment settings", async () => {
      await client.saveEnvironmentVariable("QM_TEST_VALUE", "secret value");
      expect(await client.environmentVariableValue("QM_TEST_VALUE")).toEqual({ value: "secret value" });
      await client.deleteEnvironmentVariable("QM_TEST_VALUE");
      expect((await client.environmentSettings()).variables.map((variable) => variable.name)).not.toContain("QM_TEST_VALUE");
      expect(feedback).toEqual(["saved", "deleted"]);
    });
  });

  it("round-trips a model profile", async (context) => {
    await roundTrip(context, "model profiles", async () => {
      const saved = await client.saveProfile(modelProfileWrite("Local", { model: "scripted", api_key: "sk-test", is_default: true }));
      expect((await client.profiles()).map((profile) => profile.id)).toContain(saved.id);
      expect(await client.profileApiKey(saved.id)).toEqual({ api_key: "sk-test" });
      await client.deleteProfile(saved.id);
      expect(feedback).toEqual(["saved", "deleted"]);
    });
  });

  it("round-trips the audio transcription profiles", async (context) => {
    await roundTrip(context, "audio transcription profiles", async () => {
      const [profile] = await client.audioTranscriptionProfiles();
      expect(profile).toBeDefined();
      if (!profile) return;
      const activated = await client.activateAudioTranscriptionProfile(profile.id);
      expect(activated).toMatchObject({ id: profile.id, is_active: true });
      expect(feedback).toEqual(["completed"]);
    });
  });

  it("round-trips an IM channel", async (context) => {
    await roundTrip(context, "IM channels", async () => {
      const saved = await client.saveImFeishuChannel(null, { name: "Bot", app_id: "cli_test", app_secret: "", enabled: false });
      const listed = await client.imChannels();
      expect(listed.channels.map((channel) => channel.channel_id)).toContain(saved.channel_id);
      await client.deleteImFeishuChannel(saved.channel_id);
      expect(feedback).toEqual(["saved", "deleted"]);
    });
  });

  it("round-trips the MCP server list", async (context) => {
    await roundTrip(context, "MCP servers", async () => {
      expect(Array.isArray((await client.mcpServers()).servers)).toBe(true);
    });
  });

  it("round-trips the skill and agent catalogues", async (context) => {
    await roundTrip(context, "skills and agents", async () => {
      expect(Array.isArray((await client.skills()).global_skills)).toBe(true);
      expect(Array.isArray((await client.agents()).distribution_agents)).toBe(true);
    });
  });

  it("round-trips a schedule", async (context) => {
    const opened = await client.openProject(projectDir);
    const conversation = await client.createConversation(opened.project.id);
    await roundTrip(context, "schedules", async () => {
      const task = await client.createSchedule({
        project_id: opened.project.id,
        conversation_id: conversation.id,
        name: "Weekday summary",
        cron: "0 9 * * 1-5",
        prompt: "Summarise",
        timezone: "UTC",
        catch_up: false,
        capability_refs: [],
      });
      expect((await client.schedules()).map((listed) => listed.id)).toContain(task.id);
      expect((await client.previewSchedule("0 9 * * 1-5", "America/New_York")).next_runs.length).toBeGreaterThan(0);
      await client.deleteSchedule(task.id);
      expect(feedback).toEqual(["saved", "deleted"]);
    });
  });
});

describe.skipIf(runtimeBinaryPresent)("RuntimeClient against the stand-in runtime", () => {
  it.skip(`needs the runtime binary at ${runtimeBinary} (build it, or set QUILLMERE_RUNTIME_BINARY)`, () => {});
});
