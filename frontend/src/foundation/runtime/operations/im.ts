// IM channels, the bindings of conversations to IM endpoints, and what the IM panel does with them.
import { type ImChannel, readImChannelList, readImChannelToggle } from "../records/imChannels";
import {
  type ImBindingSnapshot,
  readImBindingSnapshot,
  readImBindingSnapshots,
} from "../records/imBindings";
import {
  type ImDelivery,
  type ImEndpointAction,
  type ImEndpointDiscovery,
  type ImJoinRetry,
  type ImProactiveBind,
  type ImRecipients,
  type ImUnbind,
  readImDeliveries,
  readImEndpointAction,
  readImEndpointDiscovery,
  readImJoinRetry,
  readImProactiveBind,
  readImRecipients,
  readImUnbind,
} from "../records/imPanel";
import type { ImSubjectType } from "../records/messages";
import { bodilessRequest, componentQuery, encodeComponent, formQuery, jsonRequest } from "../requestParts";
import type { RuntimeTransport } from "../transport";

export interface FeishuChannelWrite {
  name: string;
  app_id: string;
  /** "" keeps the stored secret. */
  app_secret: string;
  enabled: boolean;
  verification_token?: string;
  encrypt_key?: string;
}

export interface ImProactiveBindRequest {
  channel_id: string;
  subject_type: ImSubjectType;
  subject_id: string;
  display_name: string;
  text: string;
}

export function imOperations({ runtimeRequest }: RuntimeTransport) {
  const conversationPath = (conversationId: string) => `/im/conversations/${encodeComponent(conversationId)}`;
  return {
    imChannels(): Promise<{ channels: ImChannel[] }> {
      return runtimeRequest("/im/channels", undefined, { reader: readImChannelList });
    },
    /** Without a channel id a new channel is created. Answers the stored channel, unchecked. */
    saveImFeishuChannel(channelId: string | null, channel: FeishuChannelWrite): Promise<ImChannel> {
      return channelId === null
        ? runtimeRequest("/im/channels/feishu", jsonRequest("POST", channel))
        : runtimeRequest(`/im/channels/feishu/${encodeComponent(channelId)}`, jsonRequest("PATCH", channel));
    },
    setImFeishuChannelEnabled(channelId: string, enabled: boolean): Promise<ImChannel> {
      return runtimeRequest(`/im/channels/feishu/${encodeComponent(channelId)}/enabled`, jsonRequest("PATCH", { enabled }), {
        reader: readImChannelToggle,
      });
    },
    deleteImFeishuChannel(channelId: string): Promise<unknown> {
      return runtimeRequest(`/im/channels/feishu/${encodeComponent(channelId)}`, bodilessRequest("DELETE"));
    },
    imBindings(conversationId: string): Promise<ImBindingSnapshot> {
      return runtimeRequest(`/im/conversations/${conversationId}/bindings`, undefined, {
        reader: readImBindingSnapshot,
      });
    },
    imBindingsMany(conversationIds: string[]): Promise<ImBindingSnapshot[]> {
      const query = new URLSearchParams(conversationIds.map((id) => ["conversation_ids", id]));
      return runtimeRequest(`/im/bindings?${query.toString()}`, undefined, { reader: readImBindingSnapshots });
    },
    imEndpoints(): Promise<ImEndpointDiscovery> {
      return runtimeRequest("/im/endpoints", undefined, { reader: readImEndpointDiscovery });
    },
    imFeishuRecipients(channelId: string, search = "", subjectType: ImSubjectType | "all" = "all"): Promise<ImRecipients> {
      const query = formQuery([["query", search.trim()], ["subject_type", subjectType === "all" ? null : subjectType]], false);
      return runtimeRequest(`/im/channels/feishu/${encodeComponent(channelId)}/recipients${query}`, undefined, {
        reader: readImRecipients,
      });
    },
    proactiveBindImEndpoint(conversationId: string, request: ImProactiveBindRequest): Promise<ImProactiveBind> {
      return runtimeRequest(
        `${conversationPath(conversationId)}/im/proactive-bind`,
        jsonRequest("POST", { provider: "feishu", ...request }),
        { reader: readImProactiveBind },
      );
    },
    bindImEndpoint(conversationId: string, endpointKey: string): Promise<ImEndpointAction> {
      return runtimeRequest(`${conversationPath(conversationId)}/bindings`, jsonRequest("POST", { endpoint_key: endpointKey }), {
        reader: readImEndpointAction,
      });
    },
    /** Without an endpoint key every binding of the conversation is removed. */
    unbindImEndpoint(conversationId: string, endpointKey?: string | null): Promise<ImUnbind> {
      return runtimeRequest(
        `${conversationPath(conversationId)}/bindings${componentQuery([["endpoint_key", endpointKey]])}`,
        bodilessRequest("DELETE"),
        { reader: readImUnbind },
      );
    },
    retryImJoin(conversationId: string, endpointKey: string): Promise<ImJoinRetry> {
      return runtimeRequest(
        `${conversationPath(conversationId)}/bindings/${encodeComponent(endpointKey)}/retry-join`,
        bodilessRequest("POST"),
        { reader: readImJoinRetry },
      );
    },
    imRunDeliveries(runId: string): Promise<{ deliveries: ImDelivery[] }> {
      return runtimeRequest(`/im/runs/${encodeComponent(runId)}/deliveries`, undefined, {
        reader: readImDeliveries,
      });
    },
  };
}
