import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useEffect, useRef } from "react";
import { describe, expect, it, vi } from "vitest";
import { SecretFieldControl } from "./SecretFieldControl";
import { useSecretField } from "./useSecretField";

const labels = { copy: "Copy key", show: "Show key", hide: "Hide key", clear: "Clear key", undoClear: "Keep key" };

function StoredKey({ clearable, readStored }: { clearable: boolean; readStored: () => Promise<string> }) {
  const field = useSecretField({ identity: "tavily", readStored, onError: () => {} });
  const loaded = useRef(false);
  // Once, as a load would.
  useEffect(() => {
    if (loaded.current) return;
    loaded.current = true;
    field.reset(true, 5);
  });
  return <SecretFieldControl field={field} labels={labels} placeholder="Paste key" clearable={clearable} />;
}

// userEvent drives a rendered control; a loaded machine needs more than the default five seconds.
describe("the stored-secret control", () => {
  it("reveals the stored key without taking the focus from the field", async () => {
    const readStored = vi.fn(async () => "sk-12");
    const { container } = render(<StoredKey clearable={false} readStored={readStored} />);
    const input = container.querySelector("input")!;
    expect(container.firstElementChild).toHaveClass("api-key-control");
    expect(container.firstElementChild).not.toHaveClass("has-clear-action");
    expect(input).toHaveAttribute("type", "password");
    expect(input).toHaveAttribute("autocomplete", "new-password");
    expect(input).toHaveValue("*****");
    expect(screen.queryByRole("button", { name: "Clear key" })).toBeNull();

    await userEvent.click(screen.getByRole("button", { name: "Show key" }));
    expect(input).toHaveValue("sk-12");
    expect(input).toHaveAttribute("type", "text");
    expect(input).not.toHaveFocus();
    expect(screen.getByRole("button", { name: "Hide key" })).toBeInTheDocument();
  });

  it("offers the clear button, and arming it empties the field", async () => {
    const { container } = render(<StoredKey clearable readStored={async () => "sk-12"} />);
    const input = container.querySelector("input")!;
    expect(container.firstElementChild).toHaveClass("has-clear-action");
    await userEvent.click(input);
    await userEvent.type(input, "typed");
    await userEvent.click(screen.getByRole("button", { name: "Clear key" }));
    expect(input).toHaveFocus();
    expect(input).toHaveValue("");
    expect(screen.getByRole("button", { name: "Copy key" })).toBeDisabled();
    await userEvent.click(screen.getByRole("button", { name: "Keep key" }));
    expect(input).toHaveValue("*****");
  });
});
