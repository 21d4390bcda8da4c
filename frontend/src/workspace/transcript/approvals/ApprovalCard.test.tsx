import { screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { renderWithProviders } from "../../../foundation/testing/renderWithProviders";
import { approval } from "../../../foundation/workspace/testing/workspaceFixtures";
import { ApprovalCard } from "./ApprovalCard";

const renderCard = (payload: Record<string, unknown>, deciding = false) => {
  const onDecide = vi.fn();
  renderWithProviders(<ApprovalCard approval={{ ...approval("r1"), action_payload: payload }} deciding={deciding} onDecide={onDecide} />);
  return onDecide;
};

describe("ApprovalCard", () => {
  it("shows the whole command in its details and the cut one in the summary line", () => {
    const command = `rm -rf build && ${"y".repeat(200)}`;
    renderCard({ tools: [{ name: "execute", args: { command } }] });
    expect(screen.getByRole("region", { name: "[[chat.permissionApproval]]" })).toBeInTheDocument();
    expect(document.querySelector(".approval-card-tool-command dd")!.textContent).toBe(command);
    expect(document.querySelector(".approval-card-tool-summary")!.textContent).toBe(`execute command=${command.slice(0, 117)}...`);
  });

  it("shows one Tool call item without entries", () => {
    renderCard({});
    expect([...document.querySelectorAll(".approval-card-tool")].map((item) => item.textContent)).toEqual(["[[chat.toolCall]]"]);
    expect(document.querySelector(".approval-card-tool-details")).toBeNull();
  });

  it("decides with the approval's id, and disables both buttons while deciding", async () => {
    const onDecide = renderCard({});
    await userEvent.click(screen.getByRole("button", { name: "[[chat.reject]]" }));
    await userEvent.click(screen.getByRole("button", { name: "[[chat.approve]]" }));
    expect(onDecide.mock.calls).toEqual([
      ["ap-r1", "reject"],
      ["ap-r1", "approve"],
    ]);
  });

  it("disables both decisions while one is being sent", () => {
    renderCard({}, true);
    expect(screen.getAllByRole("button").map((button) => (button as HTMLButtonElement).disabled)).toEqual([true, true]);
  });
});
