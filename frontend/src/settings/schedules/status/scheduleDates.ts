/** How schedule and run times are shown: the user's local time, two-digit month, day, hour and minute. */
export const scheduleDateOptions: Intl.DateTimeFormatOptions = {
  month: "2-digit",
  day: "2-digit",
  hour: "2-digit",
  minute: "2-digit",
};
