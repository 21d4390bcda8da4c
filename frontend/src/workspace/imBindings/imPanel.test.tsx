import { act, fireEvent, renderHook, screen } from "@testing-library/react";
import { RuntimeClient, type ImBinding, type ImDelivery, type ImDiscoveredEndpoint, type ImEndpoint, type ImRecipients } from "../../foundation/runtime";
import { renderWithProviders, withProviders } from "../../foundation/testing/renderWithProviders";
import { ConversationImBindings } from "./ConversationImBindings";
import { imEndpointKey } from "./imEndpointKey";
import { useImBindingActions } from "./useImBindingActions";
import { deliveryPollMs, useImDeliveries } from "./useImDeliveries";
import { useImEndpoints } from "./useImEndpoints";
import { useImRecipients } from "./useImRecipients";

interface Held<T> {
  resolve(value: T): void;
  reject(error: Error): void;
}

/** Replaces one runtime operation by one whose calls wait until the test answers them. */
function hold<K extends keyof typeof RuntimeClient>(operation: K) {
  type Answer = Awaited<ReturnType<(typeof RuntimeClient)[K] & ((...args: never[]) => unknown)>>;
  const calls: { args: unknown[]; answer: Held<Answer> }[] = [];
  const fake = (...args: unknown[]) => new Promise<Answer>((resolve, reject) => calls.push({ args, answer: { resolve, reject } }));
  const client = RuntimeClient as unknown as Record<string, (...args: unknown[]) => unknown>;
  vi.spyOn(client, operation).mockImplementation(fake);
  return { calls };
}

const endpoint = (subject_id: string, display_name = subject_id): ImEndpoint => ({
  provider: "feishu",
  channel_id: "cli_a",
  subject_type: "group",
  subject_id,
  channel_name: "Bot",
  display_name,
});
const discovered = (subject: string, binding: ImBinding | null = null): ImDiscoveredEndpoint => ({
  endpoint_key: imEndpointKey(endpoint(subject)),
  endpoint: endpoint(subject),
  binding,
  binding_conversation_title: binding ? "Elsewhere" : null,
  join_error: null,
});
const binding = (subject: string, state: ImBinding["state"] = "active"): ImBinding => ({
  conversation_id: "c1",
  endpoint: endpoint(subject),
  state,
  generation: 1,
  bound_at: "2025-01-01T00:00:00Z",
});
const delivery = (subject: string): ImDelivery => ({
  conversation_id: "c1",
  endpoint_key: imEndpointKey(endpoint(subject)),
  kind: "assistant_delta",
  status: "pending",
  created_at: "2025-01-01T00:00:00Z",
  generation: 1,
  error: null,
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("IM panel loads", () => {
  it("drops an endpoint answer overtaken by a newer load", async () => {
    const { calls } = hold("imEndpoints");
    const onError = vi.fn();
    const { result } = renderHook(() => useImEndpoints(onError));
    act(() => void result.current.load());
    act(() => void result.current.load());
    await act(async () => calls[1]!.answer.resolve({ endpoints: [discovered("newer")] }));
    await act(async () => calls[0]!.answer.reject(new Error("late failure")));
    expect(result.current.endpoints.map((entry) => entry.endpoint.subject_id)).toEqual(["newer"]);
    expect(result.current.loading).toBe(false);
    expect(onError).not.toHaveBeenCalled();
  });

  it("drops a recipient answer overtaken by a newer search, keeping a chosen recipient only while listed", async () => {
    const { calls } = hold("imFeishuRecipients");
    const { result } = renderHook(() => useImRecipients(vi.fn(), vi.fn()));
    const reply = (...names: string[]): ImRecipients => ({
      provider: "feishu",
      channel_id: "cli_a",
      recipients: names.map((name) => ({ subject_type: "direct", subject_id: name, display_name: name, description: null, email: null, department_ids: [] })),
    });
    act(() => void result.current.loadRecipients("cli_a", "", "all"));
    await act(async () => calls[0]!.answer.resolve(reply("ada", "bob")));
    act(() => result.current.setRecipientId("bob"));
    act(() => void result.current.loadRecipients("cli_a", "a", "direct"));
    act(() => void result.current.loadRecipients("cli_a", "ad", "direct"));
    expect(calls.map((call) => call.args)).toEqual([
      ["cli_a", "", "all"],
      ["cli_a", "a", "direct"],
      ["cli_a", "ad", "direct"],
    ]);
    await act(async () => calls[2]!.answer.resolve(reply("ada")));
    await act(async () => calls[1]!.answer.resolve(reply("ada", "bob", "cyd")));
    expect(result.current.recipients.map((recipient) => recipient.subject_id)).toEqual(["ada"]);
    expect(result.current.recipientId).toBeNull();
  });

  it("asks for deliveries every 1,200 ms while the run is active, once more when it ends, and not after the panel closes", async () => {
    vi.useFakeTimers();
    const { calls } = hold("imRunDeliveries");
    const { result, rerender, unmount } = renderHook(({ status }) => useImDeliveries("c1", { id: "r1", status }, vi.fn()), {
      initialProps: { status: "running" },
    });
    expect(calls).toHaveLength(1);
    await act(async () => calls[0]!.answer.resolve({ deliveries: [delivery("a"), { ...delivery("b"), conversation_id: "other" }] }));
    expect(result.current.map((entry) => entry.endpoint_key)).toEqual([imEndpointKey(endpoint("a"))]);
    await act(async () => vi.advanceTimersByTime(deliveryPollMs - 1));
    expect(calls).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(1));
    expect(calls).toHaveLength(2);
    await act(async () => calls[1]!.answer.resolve({ deliveries: [] }));

    rerender({ status: "succeeded" });
    expect(calls).toHaveLength(3);
    await act(async () => calls[2]!.answer.resolve({ deliveries: [] }));
    await act(async () => vi.advanceTimersByTime(10 * deliveryPollMs));
    expect(calls).toHaveLength(3);

    rerender({ status: "queued" });
    expect(calls).toHaveLength(4);
    unmount();
    await act(async () => calls[3]!.answer.resolve({ deliveries: [] }));
    await act(async () => vi.advanceTimersByTime(10 * deliveryPollMs));
    expect(calls).toHaveLength(4);
  });
});

describe("IM panel actions", () => {
  const options = () => ({
    conversationId: "c1",
    canBind: true,
    reloadEndpoints: vi.fn(async () => {}),
    onBindingsChanged: vi.fn(async () => {}),
    onBound: vi.fn(),
    expectBindings: vi.fn(),
    report: { clear: vi.fn(), error: vi.fn(), notice: vi.fn() },
  });

  it("ignores a bind while an unbind-all runs", async () => {
    const unbind = hold("unbindImEndpoint");
    const bind = hold("bindImEndpoint");
    const given = options();
    const { result } = renderHook(() => useImBindingActions(given));
    let unbinding!: Promise<void>;
    act(() => {
      unbinding = result.current.unbindAll();
    });
    expect(result.current.unbindingAll).toBe(true);
    await act(async () => result.current.bind(discovered("free")));
    expect(bind.calls).toHaveLength(0);
    await act(async () => {
      unbind.calls[0]!.answer.resolve({ removed: 2, snapshot: { conversation_id: "c1", bindings: [], revision: 2 } });
      await unbinding;
    });
    expect(unbind.calls[0]!.args).toEqual(["c1"]);
    expect(given.reloadEndpoints).toHaveBeenCalled();
    expect(given.onBindingsChanged).toHaveBeenCalledWith("c1");
    expect(result.current.busy).toBe(false);
  });

  it.each([
    ["failed", "Bot removed", '[[chat.imJoinDeliveryFailed]] {"error":"Bot removed"}'],
    ["failed", null, '[[chat.imJoinDeliveryFailed]] {"error":"[[chat.imUnknownDeliveryError]]"}'],
    ["skipped_unbound", null, "[[chat.imEndpointUnboundDuringJoin]]"],
  ] as const)("tells a join that %s (%s) as a notice after binding", async (join_status, error, notice) => {
    vi.spyOn(RuntimeClient, "bindImEndpoint").mockResolvedValue({ join_status, error, snapshot: { conversation_id: "c1", bindings: [], revision: 1 } });
    const given = options();
    const { result } = renderHook(() => useImBindingActions(given), { wrapper: withProviders() });
    await act(async () => result.current.bind(discovered("free")));
    expect(given.report.notice).toHaveBeenCalledWith(notice);
    expect(given.report.error).not.toHaveBeenCalled();
    expect(given.onBound).toHaveBeenCalled();
    expect(given.onBindingsChanged).toHaveBeenCalledWith("c1");
  });
});

describe("ConversationImBindings", () => {
  const renderPanel = (props: Partial<Parameters<typeof ConversationImBindings>[0]> = {}) =>
    renderWithProviders(<ConversationImBindings conversationId="c1" canBind bindings={[]} run={null} onBindingsChanged={vi.fn(async () => {})} {...props} />);

  it("is a region the shell can find and focus, saying that nothing is connected", () => {
    const endpoints = hold("imEndpoints");
    renderPanel();
    const panel = screen.getByRole("region", { name: "[[chat.imBindings]]" });
    expect(panel).toHaveAttribute("data-im-bindings-panel", "c1");
    expect(panel).toHaveAttribute("tabindex", "-1");
    expect(panel).toHaveTextContent("[[chat.imNotConnected]]");
    expect(screen.queryByRole("button", { name: /chat.imUnbindAll/ })).toBeNull();
    expect(endpoints.calls).toHaveLength(0);
  });

  it("lists two bindings with their states, offers unbind all, and no bind actions in an archived chat", async () => {
    const endpoints = hold("imEndpoints");
    renderPanel({ canBind: false, bindings: [binding("one"), binding("two", "joining")] });
    expect(endpoints.calls).toHaveLength(1);
    await act(async () => endpoints.calls[0]!.answer.resolve({ endpoints: [{ ...discovered("two"), join_error: "No route" }] }));
    expect(screen.getByText('[[chat.imEndpointCount]] {"count":2}')).toBeInTheDocument();
    expect(screen.getByText("[[chat.imJoining]]")).toHaveClass("conversation-im-state", "joining");
    expect(screen.getByRole("status")).toHaveTextContent('[[chat.imJoinDeliveryFailed]] {"error":"No route"}');
    expect(screen.getByRole("button", { name: "[[chat.imRetryJoin]]" })).toBeEnabled();
    expect(screen.getByRole("button", { name: '[[chat.imUnbindEndpointFor]] {"name":"one"}' })).toBeEnabled();
    expect(screen.getByRole("button", { name: "[[chat.imUnbindAll]]" })).toBeEnabled();
    expect(screen.queryByRole("button", { name: "[[chat.imBindEndpoint]]" })).toBeNull();
    expect(screen.queryByRole("button", { name: "[[chat.imProactiveBind]]" })).toBeNull();
  });

  it("lists the endpoints it could bind, with those bound elsewhere disabled", async () => {
    const endpoints = hold("imEndpoints");
    renderPanel({ bindings: [binding("mine")] });
    await act(async () => endpoints.calls[0]!.answer.resolve({ endpoints: [discovered("mine")] }));
    fireEvent.click(screen.getByRole("button", { name: "[[chat.imBindEndpoint]]" }));
    const elsewhere = { ...binding("taken"), conversation_id: "c9" };
    await act(async () => endpoints.calls[1]!.answer.resolve({ endpoints: [discovered("mine"), discovered("free"), discovered("taken", elsewhere)] }));
    const picker = screen.getByRole("region", { name: "[[chat.imAvailableEndpoints]]" });
    const rows = [...picker.querySelectorAll("li")];
    expect(rows.map((row) => row.querySelector(".conversation-im-candidate-name")!.textContent)).toEqual(["free", "taken"]);
    expect(rows[1]).toHaveTextContent('[[chat.imEndpointBoundTo]] {"name":"Elsewhere"}');
    expect(rows[1]!.querySelector("button")).toHaveTextContent("[[chat.imAlreadyBound]]");
    expect(rows[1]!.querySelector("button")).toBeDisabled();
    expect(rows[0]!.querySelector("button")).toHaveTextContent("[[chat.imBind]]");
  });

  it.each([
    { arrives: "after the runtime's answer", early: false },
    { arrives: "before the runtime's answer", early: true },
  ])("keeps a bind's notice when its binding arrives $arrives, and drops it for a change made elsewhere", async ({ early }) => {
    const endpoints = hold("imEndpoints");
    const bind = hold("bindImEndpoint");
    const panel = (bindings: ImBinding[]) => (
      <ConversationImBindings conversationId="c1" canBind bindings={bindings} run={null} onBindingsChanged={vi.fn(async () => {})} />
    );
    const view = renderWithProviders(panel([]));
    fireEvent.click(screen.getByRole("button", { name: "[[chat.imBindEndpoint]]" }));
    await act(async () => endpoints.calls[0]!.answer.resolve({ endpoints: [discovered("free")] }));
    fireEvent.click(screen.getByRole("button", { name: "[[chat.imBind]]" }));
    const notice = '[[chat.imJoinDeliveryFailed]] {"error":"No route"}';
    if (early) view.rerender(panel([binding("free", "joining")]));
    await act(async () => bind.calls[0]!.answer.resolve({ join_status: "failed", error: "No route", snapshot: { conversation_id: "c1", bindings: [], revision: 1 } }));
    view.rerender(panel([binding("free", "joining")]));
    await act(async () => {});
    expect(screen.getByText(notice, { selector: ".conversation-im-notice" })).toBeInTheDocument();
    view.rerender(panel([binding("free", "joining"), binding("other")]));
    expect(screen.queryByText(notice, { selector: ".conversation-im-notice" })).toBeNull();
  });
});
