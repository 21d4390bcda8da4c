import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { RefreshCw } from "lucide-react";
import { createRef } from "react";
import { describe, expect, it, vi } from "vitest";
import { Button, buttonClasses } from "./Button";
import { IconButton, iconButtonClasses } from "./IconButton";

describe("Button", () => {
  it.each([
    [undefined, false, "qm-button"],
    ["secondary", true, "qm-button-small"],
    ["primary", false, "primary"],
    ["danger", false, "danger"],
    ["danger", true, "qm-button-small danger"],
  ] as const)("gives the %s variant (small: %s) the classes %s", (variant, small, classes) => {
    expect(buttonClasses(variant, small)).toBe(classes);
  });

  it("keeps the view's classes before the shared ones and never submits its form unless told to", async () => {
    const submit = vi.fn((event: SubmitEvent) => event.preventDefault());
    const click = vi.fn();
    render(
      <form onSubmit={(event) => submit(event.nativeEvent as SubmitEvent)}>
        <Button className="mcp-close-all" onClick={click}>
          Close all
        </Button>
        <Button variant="primary" type="submit">
          Save
        </Button>
      </form>,
    );
    const closeAll = screen.getByRole("button", { name: "Close all" });
    expect(closeAll.className).toBe("mcp-close-all qm-button");
    await userEvent.click(closeAll);
    expect(click).toHaveBeenCalledTimes(1);
    expect(submit).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(submit).toHaveBeenCalledTimes(1);
  });
});

describe("IconButton", () => {
  it.each([
    [undefined, false, "qm-icon-button"],
    ["outlined", false, "qm-icon-button qm-icon-button-outlined"],
    ["quiet", true, "qm-icon-button qm-icon-button-compact"],
    ["bare", true, "qm-icon-button qm-icon-button-compact qm-icon-button-bare"],
  ] as const)("gives the %s variant (compact: %s) the classes %s", (variant, compact, classes) => {
    expect(iconButtonClasses(variant, compact)).toBe(classes);
  });

  it.each([
    ["the name", undefined, "Refresh"],
    ["its own text", "Save first", "Save first"],
    ["none", null, null],
  ] as const)("names the button by its label and shows %s as tooltip", (_case, title, shown) => {
    render(<IconButton label="Refresh" title={title} icon={RefreshCw} onClick={() => {}} />);
    const button = screen.getByRole("button", { name: "Refresh" });
    expect(button.getAttribute("title")).toBe(shown);
    expect(button.getAttribute("type")).toBe("button");
    expect(button.querySelector("svg")?.getAttribute("aria-hidden")).toBe("true");
  });

  it("passes the button's state, attributes and ref through", async () => {
    const click = vi.fn();
    const ref = createRef<HTMLButtonElement>();
    const { rerender } = render(
      <IconButton ref={ref} className="skill-icon-button" label="Refresh" icon={RefreshCw} size={15} variant="outlined" aria-expanded={false} onClick={click} />,
    );
    const button = screen.getByRole("button", { name: "Refresh" });
    expect(ref.current).toBe(button);
    expect(button.className).toBe("skill-icon-button qm-icon-button qm-icon-button-outlined");
    expect(button.getAttribute("aria-expanded")).toBe("false");
    expect(button.querySelector("svg")?.getAttribute("width")).toBe("15");
    await userEvent.click(button);
    expect(click).toHaveBeenCalledTimes(1);
    rerender(<IconButton ref={ref} className="skill-icon-button" label="Refresh" icon={RefreshCw} disabled onClick={click} />);
    expect((button as HTMLButtonElement).disabled).toBe(true);
    await userEvent.click(button);
    expect(click).toHaveBeenCalledTimes(1);
  });
});
