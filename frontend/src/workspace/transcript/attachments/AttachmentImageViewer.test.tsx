import { act, fireEvent, screen } from "@testing-library/react";
import { renderWithProviders } from "../../../foundation/testing/renderWithProviders";
import { AttachmentImageViewer } from "./AttachmentImageViewer";

// jsdom lays nothing out: the viewport measures 1000 × 450 and the image has the natural size the case gives.
const viewportSize = { clientWidth: 1000, clientHeight: 450 };
beforeEach(() => {
  for (const [key, value] of Object.entries(viewportSize)) {
    vi.spyOn(HTMLElement.prototype, key as keyof typeof viewportSize, "get").mockImplementation(function (this: HTMLElement) {
      return this.classList.contains("attachment-image-viewport") ? value : 0;
    });
  }
});
afterEach(() => vi.restoreAllMocks());

function showImage(width: number, height: number) {
  renderWithProviders(<AttachmentImageViewer url="blob:image" name="wide.png" onError={() => {}} />);
  const image = screen.getByRole<HTMLImageElement>("img");
  Object.defineProperties(image, { naturalWidth: { value: width }, naturalHeight: { value: height } });
  fireEvent.load(image);
}

const viewport = () => document.querySelector<HTMLElement>(".attachment-image-viewport")!;
const shownScale = () => document.querySelector(".attachment-preview-zoom-value")!.textContent;
const fitting = () => screen.getByRole("button", { name: "[[chat.fitAttachment]]" }).getAttribute("aria-pressed");

function wheel(deltaY: number) {
  const event = new WheelEvent("wheel", { deltaY, ctrlKey: true, cancelable: true, clientX: 500, clientY: 225 });
  act(() => void viewport().dispatchEvent(event));
  return event.defaultPrevented;
}

describe("keyboard access", () => {
  it.each([
    ["a fitted image", 2000, 900, null, undefined],
    ["an image zoomed past the viewport", 2000, 900, "[[chat.actualAttachmentSize]]", "0"],
  ])("makes the viewport, named by the image, a tab stop once the image overflows (%s)", (_, width, height, press, tabIndex) => {
    showImage(width, height);
    if (press) fireEvent.click(screen.getByRole("button", { name: press }));
    const group = screen.getByRole("group", { name: "wide.png" });
    expect(group).toBe(viewport());
    expect(group.getAttribute("tabindex") ?? undefined).toBe(tabIndex);
  });
});

describe("Ctrl + wheel on an image", () => {
  it.each([
    // fit 0.05: zooming out must not jump up to the smallest manual scale
    ["zooms nothing out below a fit under the minimum", 20000, 3000, 120, "5%", "true"],
    ["keeps fitting when the step leaves the scale where it is", 10000, 1000, 120, "10%", "true"],
    ["zooms in from a fit under the minimum to the minimum", 20000, 3000, -120, "10%", "false"],
    ["zooms out by e^0.2 from a larger fit", 1000, 450, 120, "82%", "false"],
  ])("%s", (_, width, height, deltaY, scale, fit) => {
    showImage(width, height);
    expect(fitting()).toBe("true");
    // The page never zooms instead.
    expect(wheel(deltaY)).toBe(true);
    expect([shownScale(), fitting()]).toEqual([scale, fit]);
  });
});
