import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { renderWithProviders } from "../../../foundation/testing/renderWithProviders";
import { ComposerSendControls, type ComposerSendControlsProps } from "./ComposerSendControls";
import { ModelPicker, type ModelPickerProps } from "./ModelPicker";

const profiles = [
  { id: "p1", name: "Local" },
  { id: "p2", name: "Cloud" },
];

function pickerProps(fields: Partial<ModelPickerProps> = {}): ModelPickerProps {
  return {
    conversationId: "c1",
    profiles,
    modelIdsByProfile: new Map([
      ["p1", ["llama", "qwen"]],
      ["p2", ["gpt-x"]],
    ]),
    selectedProfileId: "p1",
    selectedModelId: "llama",
    selectedModelCapability: { vision_state: "unknown" },
    disabled: false,
    onSelect: vi.fn(async () => {}),
    onVisionStateChange: vi.fn(async () => {}),
    ...fields,
  };
}

const renderPicker = (fields: Partial<ModelPickerProps> = {}) => {
  const view = renderWithProviders(<ModelPicker {...pickerProps(fields)} />);
  return { ...view, rerenderWith: (more: Partial<ModelPickerProps>) => view.rerender(<ModelPicker {...pickerProps({ ...fields, ...more })} />) };
};

const trigger = () => document.querySelector<HTMLButtonElement>(".model-picker-trigger")!;
const marker = () => document.querySelector<HTMLButtonElement>(".model-picker-vision-marker")!;
const panel = () => screen.queryByRole("dialog", { name: "[[chat.chooseChatModel]]" });
const items = () => screen.getAllByRole("menuitem");
const nextFrame = () => act(() => vi.advanceTimersToNextFrame());
let user: ReturnType<typeof userEvent.setup>;

beforeEach(() => {
  // Only the frames are faked: the testing library's own waits run on real timeouts.
  vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] });
  user = userEvent.setup({ delay: null });
});
afterEach(() => vi.useRealTimers());

async function openModels(profileName: string) {
  await user.click(trigger());
  nextFrame();
  await user.click(screen.getByRole("menuitem", { name: profileName }));
  nextFrame();
}

describe("the trigger", () => {
  it("is disabled without profiles and reads Choose model", () => {
    renderPicker({ profiles: [], selectedProfileId: "", selectedModelId: "" });
    expect(trigger()).toBeDisabled();
    expect(trigger()).toHaveTextContent("[[chat.chooseModel]]");
    expect(trigger()).toHaveAttribute("title", "[[chat.chooseModel]]");
  });

  it("shows the selected model and is disabled when selection is", () => {
    renderPicker({ disabled: true });
    expect(trigger()).toHaveTextContent("llama");
    expect(trigger()).toBeDisabled();
  });
});

describe("browsing", () => {
  it("opens on the profiles, focuses the first in the next frame, and marks the selected one", async () => {
    renderPicker({ selectedProfileId: "p2", selectedModelId: "gpt-x" });
    await user.click(trigger());
    expect(panel()).not.toBeNull();
    expect(panel()!.querySelector(".model-picker-title")!.textContent).toBe("[[chat.apiProfile]]");
    expect(document.activeElement).toBe(trigger());
    nextFrame();
    expect(document.activeElement).toBe(items()[0]);
    expect(items().map((item) => [item.textContent, item.classList.contains("selected")])).toEqual([
      ["Local", false],
      ["Cloud", true],
    ]);
  });

  it("opens on the first profile when the selected one has been deleted", async () => {
    const onSelect = vi.fn(async () => {});
    renderPicker({ selectedProfileId: "gone", selectedModelId: "old", onSelect });
    await user.click(trigger());
    nextFrame();
    expect(items().every((item) => !item.classList.contains("selected"))).toBe(true);
    await user.keyboard("{Enter}");
    nextFrame();
    expect(panel()!.querySelector(".model-picker-title")!.textContent).toBe("Local");
    expect(items().map((item) => item.textContent)).toEqual(["llama", "qwen"]);
  });

  it("lists a profile's models with the current one marked, goes back, and says when there are none", async () => {
    renderPicker({ modelIdsByProfile: new Map([["p1", ["llama", "qwen"]]]) });
    await openModels("Local");
    expect(items().map((item) => [item.textContent, item.getAttribute("title"), item.classList.contains("selected")])).toEqual([
      ["llama", "llama", true],
      ["qwen", "qwen", false],
    ]);
    expect(document.activeElement).toBe(items()[0]);
    await user.click(screen.getByRole("button", { name: "[[chat.chooseApiProfile]]" }));
    nextFrame();
    expect(document.activeElement).toBe(screen.getByRole("menuitem", { name: "Local" }));
    await user.click(screen.getByRole("menuitem", { name: "Cloud" }));
    expect(panel()!.textContent).toContain("[[chat.noModelsConfigured]]");
  });

  it("holds the profiles and the models in a menu named by the panel's head, and no empty menu", async () => {
    const menuItems = (name: string) => within(screen.getByRole("menu", { name })).getAllByRole("menuitem").map((item) => item.textContent);
    renderPicker({ modelIdsByProfile: new Map([["p1", ["llama", "qwen"]]]) });
    await user.click(trigger());
    expect(menuItems("[[chat.apiProfile]]")).toEqual(["Local", "Cloud"]);
    nextFrame();
    await user.click(screen.getByRole("menuitem", { name: "Local" }));
    expect(menuItems("Local")).toEqual(["llama", "qwen"]);
    await user.click(screen.getByRole("button", { name: "[[chat.chooseApiProfile]]" }));
    await user.click(screen.getByRole("menuitem", { name: "Cloud" }));
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it.each([
    ["ArrowUp on the first item", "{ArrowUp}", 1],
    ["ArrowDown on the last", "{ArrowDown}{ArrowDown}", 0],
    ["End", "{End}", 1],
    ["Home after End", "{End}{Home}", 0],
  ])("moves the focus with %s", async (_name, keys, index) => {
    renderPicker();
    await user.click(trigger());
    nextFrame();
    await user.keyboard(keys);
    expect(document.activeElement).toBe(items()[index]);
  });

  it("closes on Escape in the list and gives the focus back to the trigger", async () => {
    const outer = vi.fn();
    document.addEventListener("keydown", outer);
    renderPicker();
    await user.click(trigger());
    nextFrame();
    await user.keyboard("{Escape}");
    expect(panel()).toBeNull();
    expect(outer).not.toHaveBeenCalled();
    nextFrame();
    expect(document.activeElement).toBe(trigger());
    document.removeEventListener("keydown", outer);
  });

  it("closes on a press outside and with its close button", async () => {
    renderPicker();
    await user.click(trigger());
    fireEvent.pointerDown(document.body);
    expect(panel()).toBeNull();
    await user.click(trigger());
    await user.click(screen.getByRole("button", { name: "[[chat.closeModelPicker]]" }));
    expect(panel()).toBeNull();
    nextFrame();
    expect(document.activeElement).toBe(trigger());
  });

  it("closes and starts over when the conversation changes", async () => {
    const view = renderPicker();
    await openModels("Cloud");
    view.rerenderWith({ conversationId: "c2" });
    expect(panel()).toBeNull();
    await user.click(trigger());
    expect(panel()!.querySelector(".model-picker-title")!.textContent).toBe("[[chat.apiProfile]]");
  });
});

describe("choosing a model", () => {
  it("just closes for the current profile and model", async () => {
    const onSelect = vi.fn(async () => {});
    renderPicker({ onSelect });
    await openModels("Local");
    await user.click(screen.getByRole("menuitem", { name: "llama" }));
    expect(panel()).toBeNull();
    expect(onSelect).not.toHaveBeenCalled();
  });

  it("stays busy until the change completes, then closes", async () => {
    let finish!: () => void;
    const onSelect = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    renderPicker({ onSelect });
    await openModels("Cloud");
    await user.click(screen.getByRole("menuitem", { name: "gpt-x" }));
    expect(onSelect).toHaveBeenCalledWith("p2", "gpt-x");
    expect(screen.getByRole("menuitem", { name: "gpt-x" })).toBeDisabled();
    expect(trigger()).toBeDisabled();
    await act(async () => finish());
    expect(panel()).toBeNull();
    expect(trigger()).toBeEnabled();
  });

  it.each([
    ["reported by the shell", async () => {}],
    ["thrown", async () => Promise.reject(new Error("refused"))],
  ])("closes after a failed change %s", async (_name, onSelect) => {
    renderPicker({ onSelect: vi.fn(onSelect) });
    await openModels("Local");
    await user.click(screen.getByRole("menuitem", { name: "qwen" }));
    // A rejected change settles a few ticks after the click.
    await waitFor(() => expect(panel()).toBeNull());
    expect(trigger()).toBeEnabled();
    expect(trigger()).toHaveTextContent("llama");
  });
});

describe("the vision marker", () => {
  it("shows the state in its class and title and opens the vision menu with the current state checked", async () => {
    renderPicker({ selectedModelCapability: { vision_state: "supported" } });
    expect(marker()).toHaveClass("model-picker-vision-marker", "supported");
    expect(marker()).toHaveAttribute("title", '[[chat.visionMarkerTitle]] {"state":"[[chat.visionStateSupported]]"}');
    await user.click(marker());
    const menu = screen.getByRole("menu", { name: "[[chat.visionInput]]" });
    const radios = screen.getAllByRole("menuitemradio");
    expect(radios.map((radio) => [radio.textContent, radio.getAttribute("aria-checked")])).toEqual([
      ["[[chat.visionStateSupported]]", "true"],
      ["[[chat.visionStateUnsupported]]", "false"],
      ["[[chat.visionStateUnknown]]", "false"],
    ]);
    expect(radios[1]).toHaveAttribute(
      "title",
      '[[chat.visionStateOptionTitle]] {"state":"[[chat.visionStateUnsupported]]","hint":"[[chat.visionStateUnsupportedHint]]"}',
    );
    nextFrame();
    expect(document.activeElement).toBe(radios[0]);
    expect(menu).toBeInTheDocument();
  });

  it("reads unknown without a capability and is disabled without a selected model", () => {
    renderPicker({ selectedModelCapability: null, selectedModelId: "" });
    expect(marker()).toHaveClass("unknown");
    expect(marker()).toBeDisabled();
  });

  it("keeps the stored state after a failed save and is usable again", async () => {
    const onVisionStateChange = vi.fn(async () => Promise.reject(new Error("refused")));
    renderPicker({ onVisionStateChange });
    await user.click(marker());
    await user.click(screen.getByRole("menuitemradio", { name: "[[chat.visionStateSupported]]" }));
    expect(onVisionStateChange).toHaveBeenCalledWith("p1", "llama", "supported");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(marker()).toHaveClass("unknown");
    // The refusal arrives after the click has returned.
    await waitFor(() => expect(marker()).toBeEnabled());
    expect(marker()).toHaveClass("unknown");
  });

  it("does not save the state it already has", async () => {
    const onVisionStateChange = vi.fn(async () => {});
    renderPicker({ onVisionStateChange });
    await user.click(marker());
    await user.click(screen.getByRole("menuitemradio", { name: "[[chat.visionStateUnknown]]" }));
    expect(onVisionStateChange).not.toHaveBeenCalled();
  });

  it("closes its menu on Escape without reaching outer handlers, and refocuses the marker", async () => {
    const outer = vi.fn();
    document.addEventListener("keydown", outer);
    renderPicker();
    await user.click(marker());
    nextFrame();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    nextFrame();
    expect(document.activeElement).toBe(marker());
    expect(outer).not.toHaveBeenCalled();
    document.removeEventListener("keydown", outer);
  });

  it("closes the picker when it opens", async () => {
    renderPicker();
    await user.click(trigger());
    await user.click(marker());
    expect(panel()).toBeNull();
    expect(screen.getByRole("menu")).toBeInTheDocument();
  });
});

describe("the send controls", () => {
  function controls(fields: Partial<ComposerSendControlsProps>) {
    const props: ComposerSendControlsProps = {
      ...pickerProps(),
      modelSelectionDisabled: false,
      runActive: false,
      cancelling: false,
      canStop: false,
      submitDisabled: false,
      onCancel: vi.fn(async () => {}),
      ...fields,
    };
    renderWithProviders(<ComposerSendControls {...props} />);
    return props;
  }
  const actionButton = () => document.querySelector<HTMLButtonElement>(".composer-btn")!;

  it.each([
    ["idle", {}, "send", "submit", false],
    ["idle with nothing to send", { submitDisabled: true }, "send", "submit", true],
    ["running without a run id", { runActive: true }, "stop", "button", true],
    ["running", { runActive: true, canStop: true }, "stop", "button", false],
    ["cancelling", { runActive: true, canStop: true, cancelling: true }, "cancelling", "button", true],
  ])("shows the %s button", (_name, fields, kind, type, disabled) => {
    controls(fields);
    expect(document.querySelectorAll(".composer-btn")).toHaveLength(1);
    expect(actionButton()).toHaveClass("composer-btn", kind);
    expect(actionButton()).toHaveAttribute("type", type);
    expect(actionButton().disabled).toBe(disabled);
  });

  it("labels the buttons and stops the run", async () => {
    const props = controls({ runActive: true, canStop: true });
    expect(actionButton()).toHaveAccessibleName("[[chat.stopRun]]");
    await user.click(actionButton());
    expect(props.onCancel).toHaveBeenCalledTimes(1);
  });

  it("reads Stopping while cancelling", () => {
    controls({ runActive: true, cancelling: true });
    expect(actionButton()).toHaveTextContent("[[chat.stopping]]");
  });

  it("passes the selection's disabled state to the picker", () => {
    controls({ modelSelectionDisabled: true });
    expect(trigger()).toBeDisabled();
  });
});
