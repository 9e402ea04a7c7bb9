// The ready-made pictures a diagram may name: the card's line icons, under their own names
// and under the everyday words a model reaches for first.
import { ICONS } from "../card/render/icons";

const ALIASES: Record<string, string> = {
  client: "laptop",
  computer: "laptop",
  browser: "globe",
  service: "server",
  api: "server",
  database: "db",
  storage: "db",
  internet: "globe",
  web: "globe",
  person: "user",
  people: "users",
  team: "users",
  document: "file",
  page: "file",
  idea: "bulb",
  time: "clock",
  payment: "money",
  shop: "cart",
  email: "mail",
  message: "chat",
  security: "lock",
  secret: "key",
  power: "battery",
  cpu: "chip",
  network: "wifi",
  danger: "warning",
  ok: "check",
  error: "cross",
  energy: "fire",
  plant: "leaf",
  body: "heart",
  mind: "brain",
  travel: "plane",
  launch: "rocket",
  mobile: "phone",
  house: "home",
  weather: "sun",
  rain: "water",
  favourite: "star",
  find: "search",
};

/** Every name a part's "icon" may take. */
export const ICON_WORDS: string[] = [...Object.keys(ICONS), ...Object.keys(ALIASES)].sort();

/** The strokes of a named icon in a 24 × 24 box, or null. */
export function iconParts(name: unknown): string[] | null {
  if (typeof name !== "string") return null;
  const key = name.toLowerCase();
  return ICONS[key] ?? ICONS[ALIASES[key] ?? ""] ?? null;
}
