// The scene language's calls and ready-made models, by name. The instruction text that
// teaches the model to write scenes must name exactly these (checked by a test).
export const BL_CALLS = [
  "title",
  "floor",
  "mat",
  "part",
  "model",
  "get",
  "center",
  "add",
  "label",
  "flow",
  "step",
  "animate",
  "lerp",
] as const;

export type BlCall = (typeof BL_CALLS)[number];

// Built into the engine, or loaded from "packs/<name>.js" on first use.
export const BUILT_IN_MODELS = ["dna", "atom", "water"] as const;
export const PACK_MODELS = ["heart"] as const;
export const READY_MODELS = [...BUILT_IN_MODELS, ...PACK_MODELS] as const;

// The pack names a scene's code asks for with bl.model('name'), in order, once each.
export function packsNeeded(code: string): string[] {
  const out: string[] = [];
  for (const m of code.matchAll(/bl\.model\(\s*['"]([A-Za-z0-9_-]{1,60})['"]/g)) {
    const name = m[1];
    if ((PACK_MODELS as readonly string[]).includes(name) && !out.includes(name)) out.push(name);
  }
  return out;
}

// Numbers, arrays of numbers, or objects with x, y, z (vectors) interpolated from a to b.
export function lerp<T>(a: T, b: T, t: number): T {
  const k = Math.max(0, Math.min(1, Number.isFinite(t) ? t : 0));
  if (typeof a === "number" && typeof b === "number") return (a + (b - a) * k) as T;
  if (Array.isArray(a) && Array.isArray(b))
    return a.map((v, i) => lerp(v as number, (b[i] ?? v) as number, k)) as T;
  if (a && b && typeof a === "object" && typeof b === "object") {
    const p = a as Record<string, unknown>, q = b as Record<string, unknown>;
    if (typeof p.x === "number" && typeof q.x === "number") {
      const r = { x: lerp(p.x, q.x as number, k), y: lerp(p.y as number, q.y as number, k), z: lerp(p.z as number, q.z as number, k) };
      return r as T;
    }
  }
  return (k < 1 ? a : b) as T;
}
