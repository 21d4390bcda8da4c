import { render, screen } from "@testing-library/react";
import { I18nContext, pseudoLocaleValue } from "../../foundation/i18n/i18nContext";
import type { ImChannel } from "../../foundation/runtime";
import { ImChannelEditor } from "./ImChannelEditor";

const bot: ImChannel = {
  provider: "feishu",
  status: "error",
  channel_id: "feishu-1",
  name: "Support bot",
  app_id: "cli_a1",
  updated_at: "2025-01-01T00:00:00Z",
  enabled: true,
  app_secret_configured: true,
  verification_token_configured: false,
  encrypt_key_configured: false,
  status_error: null,
  discovered_endpoint_count: 0,
};

describe("a saved bot's summary", () => {
  it.each([
    [false, "settings.imExpandChannel"],
    [true, "settings.imCollapseChannel"],
  ])("is named by the name and status it shows, expanded %s, and described by what a press does", (expanded, action) => {
    render(
      <I18nContext value={pseudoLocaleValue()}>
        <ImChannelEditor channel={bot} expanded={expanded} onSaved={vi.fn()} onEnabledChange={vi.fn()} onDelete={vi.fn()} />
      </I18nContext>,
    );
    const summary = screen.getByRole("button", { description: `[[${action}]] {"name":"Support bot"}` });
    expect(summary).toHaveAccessibleName(/^Support bot\s*\[\[settings\.imStatus\w+\]\]$/);
    expect(summary).toHaveAttribute("aria-expanded", String(expanded));
  });
});
