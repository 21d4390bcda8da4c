import { subscribeImEvents, subscribeRuntimeEvents } from "./eventSubscriptions";
import { FakeEventSource } from "./testing/fakeEventSource";

const opened: FakeEventSource[] = [];

beforeEach(() => {
  opened.length = 0;
  vi.stubGlobal(
    "EventSource",
    class extends FakeEventSource {
      constructor(url: string) {
        super(url);
        opened.push(this);
      }
    },
  );
  vi.spyOn(console, "info").mockImplementation(() => {});
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("the page's shared streams", () => {
  it("open the runtime's streams through the page's EventSource, once for all listeners", () => {
    const unsubscribe = [
      subscribeRuntimeEvents(() => {}),
      subscribeRuntimeEvents(() => {}),
      subscribeImEvents(() => {}),
      subscribeImEvents(() => {}),
    ];
    expect(opened.map((source) => source.url)).toEqual(["http://127.0.0.1:8767/events", "http://127.0.0.1:8767/im/events"]);
    unsubscribe.forEach((remove) => remove());
    expect(opened.map((source) => source.closeCalls)).toEqual([1, 1]);
  });
});
