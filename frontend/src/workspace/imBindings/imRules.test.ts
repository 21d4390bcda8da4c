import { createI18nValue } from "../../foundation/i18n/i18nContext";
import type { ImDelivery, ImEndpoint } from "../../foundation/runtime";
import { deliveryKindKey, deliveryStatusKey, latestDeliveries } from "./imDeliveries";
import { imEndpointKey } from "./imEndpointKey";
import { imEndpointDescription, imEndpointName } from "./imEndpointLabels";

const { t } = createI18nValue("en-US", "system", () => {});
const { t: zh } = createI18nValue("zh-CN", "system", () => {});

const endpoint = (change: Partial<ImEndpoint> = {}): ImEndpoint => ({
  provider: "feishu",
  channel_id: "cli_a",
  subject_type: "group",
  subject_id: "oc_1",
  channel_name: "Release bot",
  display_name: "Release team",
  ...change,
});

describe("imEndpointKey", () => {
  it.each([
    ["plain text", "oc_1", '["feishu","cli_a","group","oc_1"]'],
    ["é", "oc_é", '["feishu","cli_a","group","oc_\\u00e9"]'],
    ["U+007F", "a\u007fb", '["feishu","cli_a","group","a\\u007fb"]'],
    ["a line feed", "a\nb", '["feishu","cli_a","group","a\\nb"]'],
    ["the short escapes", "\b\f\r\t", '["feishu","cli_a","group","\\b\\f\\r\\t"]'],
    ["U+0001", "a\u0001b", '["feishu","cli_a","group","a\\u0001b"]'],
    ["an emoji", "a😀", '["feishu","cli_a","group","a\\ud83d\\ude00"]'],
    ["a CJK name", "群", '["feishu","cli_a","group","\\u7fa4"]'],
    ["quote and backslash", 'a"b\\c', '["feishu","cli_a","group","a\\"b\\\\c"]'],
  ])("escapes %s as the runtime does", (_, subjectId, key) => {
    expect(imEndpointKey(endpoint({ subject_id: subjectId }))).toBe(key);
  });
});

describe("imEndpointName", () => {
  it.each([
    ["the Chinese Feishu name, 群聊 and a group name", "飞书群聊 · 发布小组", t, "发布小组"],
    ["only the prefix", "飞书群聊 · ", t, "oc_1"],
    ["the English provider name", "Feishu · Ada", t, "Ada"],
    ["the Chinese provider name in zh-CN", "飞书 Ada", zh, "Ada"],
    ["a name without a prefix", "  Release team ", t, "Release team"],
    ["a prefix in another case", "feishu · Ada", t, "feishu · Ada"],
  ])("names an endpoint with %s", (_, display_name, translate, name) => {
    expect(imEndpointName(endpoint({ display_name }), translate)).toBe(name);
  });

  it("falls back to the subject id without a display name", () => {
    expect(imEndpointName(endpoint({ display_name: null }), t)).toBe("oc_1");
  });

  it("describes an endpoint by provider, name, subject and channel", () => {
    expect(imEndpointDescription(endpoint(), t)).toBe("Feishu · Release team · Group · Release bot");
    expect(imEndpointDescription(endpoint({ provider: "dingtalk", subject_type: "direct", channel_name: null }), t)).toBe(
      "DingTalk · Release team · Direct · cli_a",
    );
  });
});

describe("deliveries", () => {
  const delivery = (endpoint_key: string, kind: string, status: ImDelivery["status"]): ImDelivery => ({
    endpoint_key,
    kind,
    status,
    conversation_id: "c1",
    created_at: "2025-01-01T00:00:00Z",
    generation: 1,
    error: null,
  });

  it("keeps the last delivery of each endpoint in the reply's order", () => {
    const shown = latestDeliveries([
      delivery("a", "message.accepted", "delivered"),
      delivery("b", "assistant_delta", "pending"),
      delivery("a", "assistant_delta", "failed"),
    ]);
    expect(shown.map((entry) => [entry.endpoint_key, entry.kind, entry.status])).toEqual([
      ["a", "assistant_delta", "failed"],
      ["b", "assistant_delta", "pending"],
    ]);
  });

  it.each([
    ["message.accepted", "Source message"],
    ["assistant_delta", "Agent reply"],
    ["approval_required", "Approval notice"],
    ["completed", "Run completed notice"],
    ["error", "Run failed notice"],
    ["cancelled", "Run cancelled notice"],
    ["compaction", "Conversation update"],
  ])("names the kind %s %s", (kind, text) => {
    expect(t(deliveryKindKey(kind))).toBe(text);
  });

  it.each([
    ["pending", "Delivering"],
    ["delivered", "Delivered"],
    ["failed", "Delivery failed"],
    ["skipped_unbound", "Skipped (unbound)"],
  ])("names the status %s %s", (status, text) => {
    expect(t(deliveryStatusKey(status))).toBe(text);
  });
});
