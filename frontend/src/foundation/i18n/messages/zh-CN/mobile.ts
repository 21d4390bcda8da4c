import type { mobile as english } from "../en-US/mobile";

/** Dictionary group 8: the attachment and PDF previews' page controls. */
export const mobile: Record<keyof typeof english, string> = {
  "mobile.loading": "正在加载",
  "mobile.previousPage": "上一页",
  "mobile.nextPage": "下一页",
  "mobile.closePreview": "关闭预览",
  "mobile.loadingFiles": "正在加载文件",
};
