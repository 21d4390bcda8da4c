import { common } from "./common";
import { workspace } from "./workspace";
import { chat } from "./chat";
import { settings } from "./settings";
import { mcp } from "./mcp";
import { skills } from "./skills";
import { preview } from "./preview";
import { mobile } from "./mobile";

/** The English dictionary: the source of every key, in the eight groups in their order. */
export const enUS = {
  ...common,
  ...workspace,
  ...chat,
  ...settings,
  ...mcp,
  ...skills,
  ...preview,
  ...mobile,
};
