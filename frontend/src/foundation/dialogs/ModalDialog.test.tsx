import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ConfirmDialog } from "./ConfirmDialog";
import { ModalDialog } from "./ModalDialog";

function Dialog({ onClose = () => {}, controls = ["First", "Last"] }: { onClose?: () => void; controls?: string[] }) {
  return (
    <ModalDialog className="panel" labelledBy="title" onClose={onClose}>
      <h2 id="title">Title</h2>
      <button type="button" disabled>
        Disabled
      </button>
      {controls.map((label) => (
        <button key={label} type="button">
          {label}
        </button>
      ))}
    </ModalDialog>
  );
}

/** An opener that shows the dialog and lets a test close it again, as the dialogs' callers do. */
function Opener({ removeOpenerOnOpen = false }: { removeOpenerOnOpen?: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      {!(open && removeOpenerOnOpen) && (
        <button type="button" onClick={() => setOpen(true)}>
          Open
        </button>
      )}
      {open && <Dialog onClose={() => setOpen(false)} />}
    </>
  );
}

afterEach(() => vi.restoreAllMocks());

describe("ModalDialog", () => {
  it("renders the frame around a labelled modal panel", () => {
    render(<Dialog />);
    const panel = screen.getByRole("dialog", { name: "Title" });
    expect(panel).toHaveAttribute("aria-modal", "true");
    expect(panel).toHaveAttribute("tabindex", "-1");
    expect(panel.parentElement).toHaveClass("modal-backdrop");
    expect(panel.parentElement).toHaveAttribute("role", "presentation");
  });

  it("focuses the panel itself on opening", () => {
    render(<Dialog />);
    expect(screen.getByRole("dialog")).toHaveFocus();
  });

  it.each([
    ["Tab from the panel goes to the first control", "panel", "{Tab}", "First"],
    ["Shift+Tab from the panel goes to the last control", "panel", "{Shift>}{Tab}{/Shift}", "Last"],
    ["Tab on the last control wraps to the first", "Last", "{Tab}", "First"],
    ["Shift+Tab on the first control wraps to the last", "First", "{Shift>}{Tab}{/Shift}", "Last"],
    ["Shift+Tab from outside comes back to the last control", "Outside", "{Shift>}{Tab}{/Shift}", "Last"],
  ])("%s", async (_title, start, keys, expected) => {
    const user = userEvent.setup();
    render(
      <>
        <button type="button">Outside</button>
        <Dialog />
      </>,
    );
    (start === "panel" ? screen.getByRole("dialog") : screen.getByRole("button", { name: start })).focus();
    await user.keyboard(keys);
    expect(screen.getByRole("button", { name: expected })).toHaveFocus();
  });

  it("leaves Tab to the browser when nothing inside can take the focus", () => {
    render(<Dialog controls={[]} />);
    const event = new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true });
    document.activeElement!.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
  });

  it("closes on Escape with the latest callback, hidden from window listeners, without reinstalling its listener", async () => {
    const user = userEvent.setup();
    const windowListener = vi.fn();
    window.addEventListener("keydown", windowListener);
    const addListener = vi.spyOn(document, "addEventListener");
    const first = vi.fn();
    const latest = vi.fn();
    const { rerender } = render(<Dialog onClose={first} />);
    rerender(<Dialog onClose={latest} />);
    await user.keyboard("{Escape}");
    window.removeEventListener("keydown", windowListener);
    expect([first.mock.calls.length, latest.mock.calls.length]).toEqual([0, 1]);
    expect(windowListener).not.toHaveBeenCalled();
    expect(addListener.mock.calls.filter(([type]) => type === "keydown")).toHaveLength(1);
  });

  it("ignores a click on the backdrop", async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    render(<Dialog onClose={onClose} />);
    await user.click(screen.getByRole("presentation"));
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog")).toBeInTheDocument();
  });

  it("gives the focus back to the opener when it closes", async () => {
    const user = userEvent.setup();
    render(<Opener />);
    await user.click(screen.getByRole("button", { name: "Open" }));
    expect(screen.getByRole("dialog")).toHaveFocus();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("button", { name: "Open" })).toHaveFocus();
  });

  it("does not restore the focus to an opener that has left the document", async () => {
    const user = userEvent.setup();
    render(<Opener removeOpenerOnOpen />);
    await user.click(screen.getByRole("button", { name: "Open" }));
    await user.keyboard("{Escape}");
    expect(document.activeElement).toBe(document.body);
  });
});

describe("ConfirmDialog", () => {
  it("shows the Agents eyebrow, the texts and a danger confirm button", async () => {
    const user = userEvent.setup();
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(
      <ConfirmDialog title="Replace?" description="It goes." confirmLabel="Replace" confirming={false} onCancel={onCancel} onConfirm={onConfirm} />,
    );
    const dialog = screen.getByRole("alertdialog", { name: "Replace?" });
    expect(dialog).toHaveClass("conversation-confirmation");
    expect(dialog.querySelector(".eyebrow")).toHaveTextContent("Agents");
    expect(screen.getByText("It goes.")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Replace" }));
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.getByRole("button", { name: "Replace" })).toHaveClass("danger");
    expect([onConfirm.mock.calls.length, onCancel.mock.calls.length]).toEqual([1, 1]);
  });

  it("disables both buttons and reads Saving... while busy, yet Escape still cancels", async () => {
    const user = userEvent.setup();
    const onCancel = vi.fn();
    render(<ConfirmDialog title="T" description="D" confirmLabel="Replace" confirming onCancel={onCancel} onConfirm={() => {}} />);
    expect(screen.getByRole("button", { name: "Cancel" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Saving..." })).toBeDisabled();
    await user.keyboard("{Escape}");
    expect(onCancel).toHaveBeenCalledTimes(1);
  });
});
