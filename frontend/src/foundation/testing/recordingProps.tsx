import type { ComponentType } from "react";

/**
 * For a module mock: the module's own exports, with the component `name` replaced by one that hands each
 * render's props to `record` and then renders the original, so that a test can call the callbacks that
 * the real parent passed.
 */
export async function recordingProps<Props extends object>(
  importOriginal: () => Promise<unknown>,
  name: string,
  record: (props: Props) => void,
): Promise<Record<string, unknown>> {
  const original = (await importOriginal()) as Record<string, unknown>;
  if (typeof original[name] !== "function") throw new Error(`the module exports no component ${name}`);
  const Component = original[name] as ComponentType<Props>;
  const Recorded = (props: Props) => {
    record(props);
    return <Component {...props} />;
  };
  return { ...original, [name]: Recorded };
}
