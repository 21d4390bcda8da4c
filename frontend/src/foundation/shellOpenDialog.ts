// The page's side of the shell's open dialog, in a module of its own that the choosers fetch when first used.
import { invoke } from "./shellBridge";

export interface OpenDialogOptions {
  directory: boolean;
  multiple: false;
  title: string;
  filters?: { name: string; extensions: string[] }[];
}

/** The shell's answer as it stands: a path, null when dismissed, or a list. */
export function open(options: OpenDialogOptions): Promise<unknown> {
  return invoke<unknown>("plugin:dialog|open", { options });
}
