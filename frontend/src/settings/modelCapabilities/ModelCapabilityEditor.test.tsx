import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError, type ModelCapability, RuntimeClient } from "../../foundation/runtime";
import { deferred } from "../../foundation/testing/deferred";
import { ModelCapabilityEditor, type ModelCapabilityEditorProps } from "./ModelCapabilityEditor";

const capability = (model_id: string, overrides: Partial<ModelCapability> = {}): ModelCapability => ({
  model_id,
  context_window: null,
  vision_state: "unknown",
  source: "manual",
  vision_source: "manual",
  ...overrides,
});

function props(overrides: Partial<ModelCapabilityEditorProps> = {}): ModelCapabilityEditorProps {
  return {
    profileId: "p1",
    profileName: "Gateway",
    defaultModelId: "alpha",
    modelIds: ["alpha", "beta"],
    capabilities: [capability("alpha", { context_window: 8192, vision_state: "unsupported" }), capability("beta")],
    syncToken: 0,
    onCapabilitySaved: vi.fn(),
    onSaved: vi.fn(async () => {}),
    ...overrides,
  };
}

const modelSelect = () => screen.getByRole("combobox", { name: "Capability model" });
const windowField = () => screen.getByRole("spinbutton", { name: "Context window (tokens)" });
const autoButton = () => screen.getByRole("button", { name: /^(Auto|Loading\.\.\.)$/ });
const saveButton = () => screen.getByRole("button", { name: /^(Save model capability|Saving\.\.\.)$/ });
const checkedVision = () => screen.getByRole("radio", { checked: true }).getAttribute("aria-label");

afterEach(() => vi.restoreAllMocks());

describe("the model capability editor", () => {
  it("shows the selected model's capability with its source badges", () => {
    render(
      <ModelCapabilityEditor
        {...props({ capabilities: [capability("alpha", { context_window: 0, source: "provider", vision_source: "manual" })] })}
      />,
    );
    expect(screen.getByRole("region", { name: "Model capabilities" })).toHaveClass("model-capability-editor");
    expect(modelSelect()).toHaveValue("alpha");
    expect(windowField()).toHaveValue(null);
    expect(checkedVision()).toBe("Unknown");
    const badges = [...document.querySelectorAll(".capability-source-badge")];
    expect(badges.map((badge) => [badge.className, badge.textContent, badge.getAttribute("title")])).toEqual([
      ["capability-source-badge qm-badge provider", "Auto-detected", "Capability source: provider"],
      ["capability-source-badge qm-badge manual", "Manual", "Capability source: manual"],
    ]);
    expect(screen.getByText("Endpoint: Gateway")).toHaveAttribute("title", "Capability source: provider");
  });

  it("without models offers one disabled option and no action", () => {
    render(<ModelCapabilityEditor {...props({ defaultModelId: "", modelIds: [], capabilities: [] })} />);
    expect(modelSelect()).toBeDisabled();
    expect(modelSelect()).toHaveTextContent("No models configured");
    expect(autoButton()).toBeDisabled();
    expect(saveButton()).toBeDisabled();
    for (const radio of screen.getAllByRole("radio")) expect(radio).toBeDisabled();
  });

  it("keeps a selection that is still listed when the form's model changes, and follows a new profile", async () => {
    const { rerender } = render(<ModelCapabilityEditor {...props()} />);
    await userEvent.selectOptions(modelSelect(), "beta");
    rerender(<ModelCapabilityEditor {...props({ defaultModelId: "beta" })} />);
    rerender(<ModelCapabilityEditor {...props({ defaultModelId: "alpha" })} />);
    expect(modelSelect()).toHaveValue("beta");
    rerender(<ModelCapabilityEditor {...props({ defaultModelId: "alpha", modelIds: ["alpha", "gamma"] })} />);
    expect(modelSelect()).toHaveValue("alpha");
    await userEvent.selectOptions(modelSelect(), "gamma");
    rerender(<ModelCapabilityEditor {...props({ profileId: "p2", defaultModelId: "alpha", modelIds: ["alpha", "gamma"] })} />);
    expect(modelSelect()).toHaveValue("alpha");
  });

  it.each([
    ["an empty field as null", "", null],
    ["a trimmed whole number", " 4096 ", 4096],
  ])("saves %s, hands the reply on and then awaits onSaved", async (_, text, contextWindow) => {
    const reply = capability("alpha", { context_window: contextWindow, vision_state: "supported" });
    const save = vi.spyOn(RuntimeClient, "saveModelCapability").mockResolvedValue(reply);
    const order: string[] = [];
    const onCapabilitySaved = vi.fn(() => void order.push("capability"));
    const onSaved = vi.fn(async () => void order.push("saved"));
    render(<ModelCapabilityEditor {...props({ onCapabilitySaved, onSaved })} />);
    await userEvent.clear(windowField());
    if (text) await userEvent.type(windowField(), text);
    await userEvent.click(screen.getByRole("radio", { name: "Supported" }));
    await userEvent.click(saveButton());
    expect(save).toHaveBeenCalledWith("p1", { model_id: "alpha", context_window: contextWindow, vision_state: "supported" });
    expect(onCapabilitySaved).toHaveBeenCalledWith(reply);
    expect(order).toEqual(["capability", "saved"]);
  });

  it.each(["0", "-5", "2.5"])("refuses a context window of %s without a request", async (text) => {
    const save = vi.spyOn(RuntimeClient, "saveModelCapability");
    render(<ModelCapabilityEditor {...props()} />);
    await userEvent.clear(windowField());
    await userEvent.type(windowField(), text);
    await userEvent.click(saveButton());
    expect(screen.getByRole("alert")).toHaveTextContent("The context window must be a positive whole number of tokens.");
    expect(save).not.toHaveBeenCalled();
  });

  it("refuses text the number field cannot read instead of saving no context window", async () => {
    const save = vi.spyOn(RuntimeClient, "saveModelCapability");
    render(<ModelCapabilityEditor {...props()} />);
    expect(windowField()).toHaveValue(8192);
    // What the web view does with "32e": the field's value turns empty and only its validity tells why.
    Object.defineProperty(windowField(), "validity", { configurable: true, value: { badInput: true } });
    await userEvent.clear(windowField());
    await userEvent.click(saveButton());
    expect(screen.getByRole("alert")).toHaveTextContent("The context window must be a positive whole number of tokens.");
    expect(save).not.toHaveBeenCalled();
  });

  it.each([
    ["a listed code", new ApiError("not listed", "capability_model_not_listed", 409), "This endpoint does not list alpha."],
    ["another code", new ApiError("The provider refused the key", "provider_refused", 502), "The provider refused the key"],
  ])("shows the text of %s when Auto is refused", async (_, failure, text) => {
    vi.spyOn(RuntimeClient, "autoModelCapability").mockRejectedValue(failure);
    render(<ModelCapabilityEditor {...props()} />);
    await userEvent.click(autoButton());
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(autoButton()).toHaveTextContent("Auto");
    expect(windowField()).toHaveValue(8192);
  });

  it("restores and keeps the notice when only the reload fails", async () => {
    const reply = capability("alpha", { context_window: 32768, vision_state: "supported", source: "provider", vision_source: "provider" });
    vi.spyOn(RuntimeClient, "autoModelCapability").mockResolvedValue(reply);
    const onCapabilitySaved = vi.fn();
    render(<ModelCapabilityEditor {...props({ onCapabilitySaved, onSaved: () => Promise.reject(new Error("Reload failed")) })} />);
    await userEvent.click(autoButton());
    expect(await screen.findByRole("alert")).toHaveTextContent("Reload failed");
    expect(screen.getByRole("status")).toHaveTextContent("Restored and saved.");
    expect(windowField()).toHaveValue(32768);
    expect(checkedVision()).toBe("Supported");
    expect(onCapabilitySaved).toHaveBeenCalledWith(reply);
    await userEvent.type(windowField(), "1");
    expect(screen.queryByRole("status")).toBeNull();
  });

  it.each([
    ["another model is chosen", async (view: ReturnType<typeof render>) => {
      void view;
      await userEvent.selectOptions(modelSelect(), "beta");
    }],
    ["the model list is refreshed", async (view: ReturnType<typeof render>) => {
      view.rerender(
        <ModelCapabilityEditor
          {...props({ syncToken: 1, capabilities: [capability("alpha", { context_window: 65536, vision_state: "supported" }), capability("beta")] })}
        />,
      );
    }],
  ])("drops a pending Auto when %s", async (_, change) => {
    const reading = deferred<ModelCapability>();
    vi.spyOn(RuntimeClient, "autoModelCapability").mockReturnValue(reading.promise);
    const onCapabilitySaved = vi.fn();
    const view = render(<ModelCapabilityEditor {...props({ onCapabilitySaved })} />);
    await userEvent.click(autoButton());
    expect(autoButton()).toHaveTextContent("Loading...");
    await change(view);
    expect(autoButton()).toHaveTextContent("Auto");
    const shown = (windowField() as HTMLInputElement).value;
    await act(async () => reading.resolve(capability("alpha", { context_window: 1234, vision_state: "unsupported" })));
    expect(onCapabilitySaved).not.toHaveBeenCalled();
    expect((windowField() as HTMLInputElement).value).toBe(shown);
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("shows the refreshed capability after a raised sync token", () => {
    const { rerender } = render(<ModelCapabilityEditor {...props()} />);
    rerender(
      <ModelCapabilityEditor
        {...props({ syncToken: 1, capabilities: [capability("alpha", { context_window: 65536, vision_state: "supported" })] })}
      />,
    );
    expect(windowField()).toHaveValue(65536);
    expect(checkedVision()).toBe("Supported");
  });
});
