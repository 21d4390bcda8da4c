import type { common as english } from "../en-US/common";

/** Dictionary group 1: words shared by many views. */
export const common: Record<keyof typeof english, string> = {
  "common.loading": "正在加载...",
  "common.saving": "正在保存...",
  "common.save": "保存",
  "common.cancel": "取消",
  "common.close": "关闭",
  "common.remove": "移除",
  "common.delete": "删除",
  "common.refresh": "刷新",
  "common.show": "显示",
  "common.hide": "隐藏",
  "common.enabled": "已启用",
  "common.disabled": "已停用",
  "common.unavailable": "不可用",
};
