/** Dictionary group 1: words shared by many views. */
export const common = {
  "common.loading": "Loading...",
  "common.saving": "Saving...",
  "common.save": "Save",
  "common.cancel": "Cancel",
  "common.close": "Close",
  "common.remove": "Remove",
  "common.delete": "Delete",
  "common.refresh": "Refresh",
  "common.show": "Show",
  "common.hide": "Hide",
  "common.enabled": "Enabled",
  "common.disabled": "Disabled",
  "common.unavailable": "Unavailable",
};
