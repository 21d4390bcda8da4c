import { fireEvent, render } from "@testing-library/react";
import { useRef } from "react";
import { useOutsideClose, type OutsideCloseOptions } from "./useOutsideClose";

function Popup({ onClose, options }: { onClose: () => void; options?: OutsideCloseOptions }) {
  const ref = useRef<HTMLDivElement>(null);
  useOutsideClose(ref, onClose, options);
  return (
    <div>
      <div ref={ref} data-testid="inside">
        <button>inside</button>
      </div>
      <button data-testid="outside">outside</button>
    </div>
  );
}

describe("useOutsideClose", () => {
  type View = ReturnType<typeof render>;
  it.each([
    { name: "a press outside", calls: 1, act: (view: View) => fireEvent.pointerDown(view.getByTestId("outside")) },
    { name: "a press inside", calls: 0, act: (view: View) => fireEvent.pointerDown(view.getByText("inside")) },
    { name: "Escape anywhere", calls: 1, act: (view: View) => fireEvent.keyDown(view.getByText("inside"), { key: "Escape" }) },
    { name: "another key", calls: 0, act: (view: View) => fireEvent.keyDown(view.getByTestId("outside"), { key: "Enter" }) },
  ])("$name calls the close function $calls time(s)", ({ act, calls }) => {
    const onClose = vi.fn();
    const view = render(<Popup onClose={onClose} />);
    act(view);
    expect(onClose).toHaveBeenCalledTimes(calls);
  });

  it("listens in the capture phase when asked, before a handler that stops the press", () => {
    const onClose = vi.fn();
    const stopper = (event: Event) => event.stopPropagation();
    const view = render(<Popup onClose={onClose} options={{ capture: true }} />);
    const outside = view.getByTestId("outside");
    outside.addEventListener("pointerdown", stopper);
    fireEvent.pointerDown(outside);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("removes its listeners when it becomes inactive and when it unmounts", () => {
    const onClose = vi.fn();
    const view = render(<Popup onClose={onClose} />);
    view.rerender(<Popup onClose={onClose} options={{ active: false }} />);
    fireEvent.pointerDown(view.getByTestId("outside"));
    fireEvent.keyDown(document.body, { key: "Escape" });
    view.rerender(<Popup onClose={onClose} />);
    view.unmount();
    fireEvent.pointerDown(document.body);
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
  });
});
