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

// The ready-made models: one pack each, loaded from "packs/<name>.js" on first use, in the
// order of the library's catalogue ("packs/catalog.txt", which a test holds to this list).
export const PACK_MODELS = [
  "neuron", "plant_cell", "dna", "ear", "virus", "bacterium",
  "chromosome", "solar_system", "earth_layers", "rocket", "satellite", "space_station",
  "telescope", "mars_rover", "atom", "crystal_lattice", "water_molecule", "car_engine",
  "jet_engine", "electric_motor", "generator", "transformer", "gearbox", "differential",
  "bicycle", "car", "scooter", "auto_rickshaw", "train", "airplane",
  "helicopter", "drone", "ship", "steam_engine", "nuclear_reactor", "thermal_plant",
  "robot_arm", "humanoid_robot", "crane", "excavator", "hydraulic_press", "pump",
  "air_conditioner", "washing_machine", "pressure_cooker", "ceiling_fan", "mixer_grinder", "bulb",
  "ev_drivetrain", "bridge_suspension", "bridge_truss", "water_tank", "turbine_steam", "sewing_machine",
  "cpu_chip", "laptop", "router", "keyboard_switch", "speaker", "circuit_board",
  "flower", "tree", "mushroom", "butterfly", "shark", "elephant",
  "dinosaur", "coral_reef", "chai_cup", "gas_stove", "umbrella", "tabla",
  "cricket", "stadium", "taj_mahal", "traffic_signal", "microwave", "part_chain_sprocket",
  "part_pipe_straight", "part_caster", "part_switch", "part_heat_sink", "part_screw_nut", "part_hinge",
  "heart", "brain", "kidney", "skull", "skeleton", "stomach",
  "hand_bones", "spine", "bronchial_tree",
] as const;
export const READY_MODELS = PACK_MODELS;

// Older names that scenes written before the library still use, each the name of a pack.
export const MODEL_ALIASES: Readonly<Record<string, (typeof PACK_MODELS)[number]>> = { water: "water_molecule" };

// The pack a model name loads, or null for a name that is no model.
export function packOf(name: string): string | null {
  if ((PACK_MODELS as readonly string[]).includes(name)) return name;
  return Object.hasOwn(MODEL_ALIASES, name) ? MODEL_ALIASES[name] : null;
}

// The pack names a scene's code asks for with bl.model('name'), in order, once each.
export function packsNeeded(code: string): string[] {
  const out: string[] = [];
  for (const m of code.matchAll(/bl\.model\(\s*['"]([A-Za-z0-9_-]{1,60})['"]/g)) {
    const name = packOf(m[1]);
    if (name && !out.includes(name)) out.push(name);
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
