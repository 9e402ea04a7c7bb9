// Parts of brisklet whose Settings switch is shown only once this build has the
// part itself: a switch for something that is not there would do nothing. When
// a part lands, its flag here turns true and its switch appears.
export type Feature = "pill" | "trayIcon" | "reminderBadge";

export const BUILT: Record<Feature, boolean> = {
  pill: true, // the pill at the top of the screen
  trayIcon: true, // the tray icon with brisklet's menu
  reminderBadge: true, // the count of due reminders drawn on the tray icon
};
