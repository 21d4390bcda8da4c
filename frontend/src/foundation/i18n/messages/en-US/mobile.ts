/** Dictionary group 8: the attachment and PDF previews' page controls. */
export const mobile = {
  "mobile.loading": "Loading",
  "mobile.previousPage": "Previous page",
  "mobile.nextPage": "Next page",
  "mobile.closePreview": "Close preview",
  "mobile.loadingFiles": "Loading files",
};
