import type { enUS } from "../en-US";
import { common } from "./common";
import { workspace } from "./workspace";
import { chat } from "./chat";
import { settings } from "./settings";
import { mcp } from "./mcp";
import { skills } from "./skills";
import { preview } from "./preview";
import { mobile } from "./mobile";

/** The Simplified Chinese dictionary: exactly the keys of the English one. */
export const zhCN: Record<keyof typeof enUS, string> = {
  ...common,
  ...workspace,
  ...chat,
  ...settings,
  ...mcp,
  ...skills,
  ...preview,
  ...mobile,
};
