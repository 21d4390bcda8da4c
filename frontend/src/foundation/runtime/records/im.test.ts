// @vitest-environment node
import { readImBindingSnapshot, readImBindingSnapshots, readImStatusEvent } from "./imBindings";
import { readImChannel, readImChannelList } from "./imChannels";
import {
  readImDeliveries,
  readImEndpointAction,
  readImEndpointDiscovery,
  readImJoinRetry,
  readImProactiveBind,
  readImRecipients,
  readImUnbind,
} from "./imPanel";
import { invalid, validBinding, validChannel, validEndpoint, validSnapshot } from "./testRecords";

describe("IM binding readers", () => {
  it("reads a snapshot with its bindings", () => {
    expect(readImBindingSnapshot(validSnapshot()).bindings[0]?.endpoint).toEqual({ ...validEndpoint(), channel_name: null, display_name: null });
  });

  it.each([
    { name: "a binding of another conversation", value: { ...validSnapshot(), bindings: [validBinding("c2")] }, label: "IM bindings response bindings item 1" },
    { name: "an endpoint field missing", value: { ...validSnapshot(), bindings: [{ ...validBinding(), endpoint: { ...validEndpoint(), channel_id: "" } }] }, label: "IM bindings response bindings item 1 endpoint" },
    { name: "an endpoint provider outside the list, reported against the binding", value: { ...validSnapshot(), bindings: [{ ...validBinding(), endpoint: { ...validEndpoint(), provider: "slack" } }] }, label: "IM bindings response bindings item 1" },
    { name: "a binding state outside the list", value: { ...validSnapshot(), bindings: [{ ...validBinding(), state: "left" }] }, label: "IM bindings response bindings item 1" },
    { name: "no revision", value: { ...validSnapshot(), revision: null }, label: "IM bindings response" },
  ])("refuses a snapshot with $name", ({ value, label }) => {
    expect(() => readImBindingSnapshot(value)).toThrow(invalid(label));
  });

  it("labels a broken snapshot of several by its position", () => {
    expect(() => readImBindingSnapshots([validSnapshot(), { conversation_id: "" }])).toThrow(invalid("IM bindings response item 2"));
  });

  it("yields nothing for a status event of another kind", () => {
    expect(readImStatusEvent({ kind: "im.channel.changed" })).toBeNull();
  });

  it.each([
    { name: "a sequence that is text", value: { kind: "im.bindings.changed", sequence: "1", instance_id: "i", conversation_id: "c1", snapshot: validSnapshot() }, label: "IM status event" },
    { name: "a broken snapshot", value: { kind: "im.bindings.changed", sequence: 1, instance_id: "i", conversation_id: "c1", snapshot: {} }, label: "IM status event snapshot" },
  ])("refuses a status event with $name", ({ value, label }) => {
    expect(() => readImStatusEvent(value)).toThrow(invalid(label));
  });
});

describe("IM channel readers", () => {
  it("reads the flags only when literally true and keeps health", () => {
    const channel = readImChannel({ ...validChannel(), verification_token_configured: "yes", encrypt_key_configured: true }, "channel");
    expect(channel).toMatchObject({ verification_token_configured: false, encrypt_key_configured: true, health: { consecutive_failures: 0 } });
  });

  it("leaves health out when it is not an object", () => {
    expect(readImChannel({ ...validChannel(), health: "ok" }, "channel")).not.toHaveProperty("health");
  });

  it.each([
    { name: "a channel of another provider", value: { channels: [{ ...validChannel(), provider: "dingtalk" }] }, label: "IM channel list item 1" },
    { name: "a status outside the list", value: { channels: [{ ...validChannel(), status: "paused" }] }, label: "IM channel list item 1" },
    { name: "channels missing", value: {}, label: "IM channel list" },
    { name: "a reply that is a list", value: [], label: "IM channel list response" },
  ])("refuses a channel list with $name", ({ value, label }) => {
    expect(() => readImChannelList(value)).toThrow(invalid(label));
  });
});

describe("IM panel readers", () => {
  const discovered = () => ({ endpoint_key: '["feishu","cli_a","group","oc_1"]', endpoint: validEndpoint(), binding: validBinding("c9") });

  it("reads a discovered endpoint whose binding names its own conversation", () => {
    expect(readImEndpointDiscovery({ endpoints: [discovered()] }).endpoints[0]?.binding?.conversation_id).toBe("c9");
  });

  it("accepts an endpoint action that is already active, but not a join retry", () => {
    expect(readImEndpointAction({ join_status: "already_active", snapshot: validSnapshot() }).join_status).toBe("already_active");
    expect(() => readImJoinRetry({ join_status: "already_active", endpoint_key: "k" })).toThrow(invalid("IM join retry response"));
  });

  it.each([
    { name: "a discovered endpoint without binding", read: () => readImEndpointDiscovery({ endpoints: [{ ...discovered(), binding: undefined }] }), label: "IM endpoint discovery response endpoints item 1" },
    { name: "a discovered binding that is broken", read: () => readImEndpointDiscovery({ endpoints: [{ ...discovered(), binding: { ...validBinding(), generation: null } }] }), label: "IM endpoint discovery response endpoints item 1 binding" },
    { name: "a recipient with an empty department id", read: () => readImRecipients({ provider: "feishu", channel_id: "ch1", recipients: [{ subject_type: "direct", subject_id: "ou", display_name: "Li", department_ids: ["d1", ""] }] }), label: "IM proactive recipients item 1 department_id" },
    { name: "a recipient without department ids", read: () => readImRecipients({ provider: "feishu", channel_id: "ch1", recipients: [{ subject_type: "direct", subject_id: "ou", display_name: "Li" }] }), label: "IM proactive recipients item 1 department_ids" },
    { name: "a proactive bind without transferred", read: () => readImProactiveBind({ binding: validBinding(), endpoint: validEndpoint() }), label: "IM proactive bind response" },
    { name: "a proactive bind whose binding is missing", read: () => readImProactiveBind({ endpoint: validEndpoint(), transferred: false }), label: "IM proactive bind response binding" },
    { name: "an unbind reply with a broken snapshot", read: () => readImUnbind({ removed: 1, snapshot: { ...validSnapshot(), revision: "3" } }), label: "IM unbind snapshot" },
    { name: "a delivery of an unknown status", read: () => readImDeliveries({ deliveries: [{ status: "sent", conversation_id: "c1", endpoint_key: "k", kind: "completed", created_at: "t", generation: 1 }] }), label: "IM delivery response deliveries item 1" },
  ])("refuses $name", ({ read, label }) => {
    expect(read).toThrow(invalid(label));
  });
});
