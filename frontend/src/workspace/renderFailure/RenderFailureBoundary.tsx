// A part of the page that failed to render shows its text plainly instead, and the rest of the page stays: a
// message or a document the renderer cannot build never blanks the window.
import { Component, type ReactNode } from "react";

export interface RenderFailureBoundaryProps {
  /** What shows instead of the part that failed. */
  fallback(): ReactNode;
  /** The part is tried again when this changes (its message or its text). */
  resetKey: unknown;
  children: ReactNode;
}

interface State {
  failed: boolean;
  resetKey: unknown;
}

export class RenderFailureBoundary extends Component<RenderFailureBoundaryProps, State> {
  override state: State = { failed: false, resetKey: this.props.resetKey };

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: RenderFailureBoundaryProps, state: State): Partial<State> | null {
    return props.resetKey === state.resetKey ? null : { failed: false, resetKey: props.resetKey };
  }

  override render(): ReactNode {
    return this.state.failed ? this.props.fallback() : this.props.children;
  }
}
