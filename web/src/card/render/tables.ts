// The named colours and text sizes a script may use, and how each looks on the card.

export interface Colour {
  /** The stroke and text colour. */
  ink: string;
  /** The pale wash of a "soft" fill. */
  wash: string;
}

export const COLOURS: Record<string, Colour> = {
  ink: { ink: "#1f2430", wash: "#e6e8ee" },
  pencil: { ink: "#5b6170", wash: "#eceef2" },
  blue: { ink: "#2f6fd6", wash: "#dbe7fb" },
  red: { ink: "#d64545", wash: "#fadcdc" },
  green: { ink: "#2e9a57", wash: "#d8f1e1" },
  orange: { ink: "#e07b1f", wash: "#fce6cf" },
  yellow: { ink: "#c99a06", wash: "#fbf0c4" },
  purple: { ink: "#7d4fd0", wash: "#e9defa" },
  teal: { ink: "#1d9a9a", wash: "#d4f0ef" },
  pink: { ink: "#d4508f", wash: "#f9dcea" },
  grey: { ink: "#8a8f99", wash: "#eeeff2" },
  brown: { ink: "#8c5a32", wash: "#efe2d6" },
};

export function colourOf(name: unknown): Colour {
  return (typeof name === "string" && COLOURS[name]) || COLOURS.ink;
}

export const TEXT_SIZES: Record<string, number> = { xs: 13, s: 15, m: 19, l: 23, xl: 29 };

/** A size name, or a number of points within reason; "m" otherwise. */
export function textSize(size: unknown): number {
  if (typeof size === "string" && TEXT_SIZES[size] !== undefined) return TEXT_SIZES[size];
  if (typeof size === "number" && Number.isFinite(size) && size >= 8 && size <= 64) return size;
  return TEXT_SIZES.m;
}

export const FONT_FAMILY = "Kalam, 'Comic Sans MS', cursive";

/** The highlighter's colour, laid behind shapes. */
export const HIGHLIGHT = "#ffe066";
