// Every model pack builds outside a page with three.js alone, has each part its catalogue line
// names, reaches for nothing but what it is given, and stays small enough for software drawing.
import { existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import { resolve } from "node:path";
import { runInNewContext } from "node:vm";
import * as THREE from "three";
import { describe, expect, it } from "vitest";
import { PACK_MODELS } from "./calls";
import { type CatalogEntry, catalogLines, parseCatalog, parseCatalogLine } from "./catalog";
import { type Kit, makeKit } from "./kit";

const dir = resolve(import.meta.dirname, "packs");
const catalogText = readFileSync(resolve(dir, "catalog.txt"), "utf8");
const catalog = parseCatalog(catalogText);
const byId = new Map(catalog.map((e) => [e.id, e]));

// What one model may cost: drawn by llvmpipe, every one of them opens within the stage's
// limits with room to spare.
const MAX_TRIANGLES = 150_000;
const MAX_FILE_BYTES = 40 * 1024;
const MAX_TOTAL_BYTES = 3 * 1024 * 1024;

const file = (id: string) => resolve(dir, `${id}.js`);
const present = PACK_MODELS.filter((id) => existsSync(file(id)));
const missing = PACK_MODELS.filter((id) => !existsSync(file(id)));

function mat(colour: unknown, options?: { opacity?: number; emissive?: number }) {
  const m = new THREE.MeshStandardMaterial({ color: new THREE.Color(colour as THREE.ColorRepresentation), roughness: 0.5 });
  if (options?.opacity !== undefined && options.opacity < 1) {
    m.transparent = true;
    m.opacity = options.opacity;
  }
  if (options?.emissive !== undefined) m.emissive = new THREE.Color(options.emissive);
  return m;
}

type Builder = (three: typeof THREE, m: typeof mat, kit: Kit) => unknown;

// Runs a pack's script in a context of its own that holds only a bare `window`: a pack that
// reaches for the page, the network or a timer fails here as it would on the stage.
function load(id: string): Record<string, Builder> {
  const window: { __blhqPacks?: Record<string, Builder> } = {};
  runInNewContext(readFileSync(file(id), "utf8"), { window }, { filename: `${id}.js`, timeout: 5000 });
  return window.__blhqPacks ?? {};
}

function triangles(group: THREE.Object3D): number {
  let n = 0;
  group.traverse((o) => {
    const mesh = o as THREE.Mesh;
    if (!mesh.isMesh || !mesh.geometry) return;
    const g = mesh.geometry;
    const count = g.index ? g.index.count : (g.getAttribute("position")?.count ?? 0);
    const copies = (o as THREE.InstancedMesh).isInstancedMesh ? (o as THREE.InstancedMesh).count : 1;
    n += (count / 3) * copies;
  });
  return Math.round(n);
}

// Words that name the page, the network, timers or code loading; comments are left out first.
const FORBIDDEN = /\b(fetch|XMLHttpRequest|WebSocket|document|Image|import|require|eval|Function|setTimeout|setInterval|requestAnimationFrame|localStorage|navigator)\b/;
function code(source: string): string {
  return source.replace(/\/\*[\s\S]*?\*\//g, "").replace(/(^|[\s;{}(),])\/\/.*$/gm, "$1");
}

describe("the library's catalogue", () => {
  it("has one line per pack, in the library's order, and every line parses", () => {
    const lines = catalogLines(catalogText);
    expect(lines).toHaveLength(93);
    expect(lines.map(parseCatalogLine).map((e) => e?.id ?? null)).toEqual([...PACK_MODELS]);
  });

  it("reads as the library reads it", () => {
    const cases: Array<[string, CatalogEntry | null]> = [
      ["heart (Heart): left ventricle, aorta, , valve2", { id: "heart", name: "Heart", detail: "", parts: ["left ventricle", "aorta", "valve2"] }],
      ["part_hinge (Hinge, a small part): leaf, pin", { id: "part_hinge", name: "Hinge", detail: "", parts: ["leaf", "pin"] }],
      ["brain (Human brain (scan)): cortex", { id: "brain", name: "Human brain", detail: "scan", parts: ["cortex"] }],
      ["bolt (, a small part): thread", { id: "bolt", name: "Bolt", detail: "", parts: ["thread"] }],
      [`${"a".repeat(61)} (A): b`, null],
      ["a b (A): b", null],
      ["a.b (A): b", null],
      ["heart (Heart) left ventricle", null],
    ];
    for (const [line, want] of cases) expect(parseCatalogLine(line), line).toEqual(want);
  });

  it("names 4 to 12 parts for each model whose pack is there, none ending in a digit", () => {
    const bad: string[] = [];
    for (const id of present) {
      const parts = byId.get(id)?.parts ?? [];
      if (parts.length < 4 || parts.length > 12) bad.push(`${id}: ${parts.length} parts`);
      for (const p of parts) if (/[0-9]$/.test(p)) bad.push(`${id}: '${p}' ends in a digit`);
      if (new Set(parts).size !== parts.length) bad.push(`${id}: a part is named twice`);
    }
    expect(bad).toEqual([]);
  });
});

describe("the model packs", () => {
  it("are all there", () => {
    expect(missing, `${missing.length} of ${PACK_MODELS.length} packs have no file yet`).toEqual([]);
  });

  it("are no other files than the catalogue's", () => {
    const all = new Set<string>(PACK_MODELS);
    const others = readdirSync(dir).filter((f) => f.endsWith(".js") && !all.has(f.slice(0, -3)));
    expect(others).toEqual([]);
  });

  it("stay small, each and all together", () => {
    const sizes = present.map((id) => [id, statSync(file(id)).size] as const);
    expect(sizes.filter(([, n]) => n > MAX_FILE_BYTES)).toEqual([]);
    expect(sizes.reduce((sum, [, n]) => sum + n, 0)).toBeLessThanOrEqual(MAX_TOTAL_BYTES);
  });

  it("reach for nothing but three.js and the material maker", () => {
    const bad = present.filter((id) => FORBIDDEN.test(code(readFileSync(file(id), "utf8"))));
    expect(bad).toEqual([]);
  });

  it.each(present.length ? present : ["(none yet)"])("%s builds with its catalogue's parts", (id) => {
    if (!present.includes(id as (typeof PACK_MODELS)[number])) return;
    const packs = load(id);
    expect(Object.keys(packs)).toEqual([id]);
    const group = packs[id](THREE, mat, makeKit(THREE)) as THREE.Object3D;
    expect(group).toBeInstanceOf(THREE.Group);
    const names = new Map<string, number>();
    group.traverse((o) => {
      if (o !== group && o.name) names.set(o.name, (names.get(o.name) ?? 0) + 1);
    });
    const parts = byId.get(id)?.parts ?? [];
    expect(parts.filter((p) => names.get(p) !== 1), "parts missing or named more than once").toEqual([]);
    expect(triangles(group)).toBeLessThanOrEqual(MAX_TRIANGLES);
    const box = new THREE.Box3().setFromObject(group);
    const size = box.getSize(new THREE.Vector3());
    expect(box.isEmpty()).toBe(false);
    expect([size.x, size.y, size.z].every(Number.isFinite)).toBe(true);
  });
});
