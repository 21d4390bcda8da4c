import { screen } from "@testing-library/react";
import { renderWithProviders } from "../../foundation/testing/renderWithProviders";
import { ImChannelEditor } from "./ImChannelEditor";
import { supportBot } from "./testing/imChannelFixtures";

const bot = supportBot;

describe("a saved bot's summary", () => {
  it.each([
    [false, "settings.imExpandChannel"],
    [true, "settings.imCollapseChannel"],
  ])("is named by the name and status it shows, expanded %s, and described by what a press does", (expanded, action) => {
    renderWithProviders(<ImChannelEditor channel={bot} expanded={expanded} onSaved={vi.fn()} onEnabledChange={vi.fn()} onDelete={vi.fn()} />);
    const summary = screen.getByRole("button", { description: `[[${action}]] {"name":"Support bot"}` });
    expect(summary).toHaveAccessibleName(/^Support bot\s*\[\[settings\.imStatus\w+\]\]$/);
    expect(summary).toHaveAttribute("aria-expanded", String(expanded));
  });
});
