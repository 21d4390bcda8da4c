// The delivery results of a run as the panel lists them: the last one of each endpoint.
import type { TranslationKey } from "../../foundation/i18n/i18nContext";
import type { ImDelivery } from "../../foundation/runtime";

/** One delivery per endpoint key, the last of the reply's order, keys in order of first appearance. */
export function latestDeliveries(deliveries: readonly ImDelivery[]): ImDelivery[] {
  const byKey = new Map<string, ImDelivery>();
  for (const delivery of deliveries) byKey.set(delivery.endpoint_key, delivery);
  return [...byKey.values()];
}

const kindKeys: Readonly<Record<string, TranslationKey>> = {
  "message.accepted": "chat.imDeliverySourceMessage",
  assistant_delta: "chat.imDeliveryAssistantReply",
  approval_required: "chat.imDeliveryApproval",
  completed: "chat.imDeliveryRunCompleted",
  error: "chat.imDeliveryRunFailed",
  cancelled: "chat.imDeliveryRunCancelled",
};

export const deliveryKindKey = (kind: string): TranslationKey => kindKeys[kind] ?? "chat.imDeliveryOther";

const statusKeys: Readonly<Record<string, TranslationKey>> = {
  pending: "chat.imDeliveryPending",
  delivered: "chat.imDeliveryDelivered",
  failed: "chat.imDeliveryFailed",
};

export const deliveryStatusKey = (status: string): TranslationKey => statusKeys[status] ?? "chat.imDeliverySkipped";
