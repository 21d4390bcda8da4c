import { File, FileHeadphone, FileImage, FilePlay, FileText, Globe, type LucideIcon } from "lucide-react";
import { classifyResourcePath } from "./fileKinds/classifyResourcePath";
import type { ResourceTab } from "./store/resourceStore";

export function resourceTabIcon(tab: ResourceTab): LucideIcon {
  if (tab.kind === "web") return Globe;
  switch (classifyResourcePath(tab.path)) {
    case "image":
      return FileImage;
    case "audio":
      return FileHeadphone;
    case "video":
      return FilePlay;
    case "pdf":
    case "office":
      return FileText;
    default:
      return File;
  }
}
