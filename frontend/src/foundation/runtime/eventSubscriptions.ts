// The page's shared workspace and IM streams, opened with the first listener and closed with the last.
import { RuntimeClient } from "./runtimeClient";
import { createImEventHub, createRuntimeEventHub } from "./streams/eventHubs";

const runtimeEventHub = createRuntimeEventHub((onEvent, onState) => RuntimeClient.runtimeEvents(onEvent, onState));
const imEventHub = createImEventHub((onEvent) => RuntimeClient.imEvents(onEvent));

export const { subscribeRuntimeEvents, subscribeConnectionState } = runtimeEventHub;
export const { subscribeImEvents } = imEventHub;
