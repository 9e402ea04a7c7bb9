// The 3D engine of the stage page: draws a scene that model-written code builds with the
// scene language `bl`, on a dark card the user can turn (drag) and zoom (scroll), step by
// step. The native side calls the functions of `window.blhq`; the engine reports through
// `window.__blhqNative` (the page's bridge).
import * as THREE from "three";
import { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";
import { BL_CALLS, lerp, packOf, packsNeeded } from "./calls";
import { makeKit } from "./kit";
import { placeLabels } from "./labels";
import type { ModelBuilder } from "./models";

type Native = { postMessage(m: unknown): void };
declare global {
  interface Window {
    __blhqNative?: Native;
    __blhqPacks?: Record<string, ModelBuilder>;
    blhq?: Record<string, (...args: unknown[]) => unknown>;
  }
}

const post = (m: unknown) => {
  try {
    window.__blhqNative?.postMessage(m);
  } catch {
    /* the bridge is gone */
  }
};

interface Step {
  title: string;
  caption: string;
  action?: (t: number) => void;
  // The parts the camera frames and whose labels are marked during the step.
  focus?: string[];
  view?: string | number[];
  // Parts labelled for this step only.
  labels?: string[];
}

const BACK = 0x161618;
const STEP_SECONDS = 1.6;
const VIEWS: Record<string, [number, number, number]> = {
  front: [0, 0, 1],
  back: [0, 0, -1],
  side: [1, 0, 0],
  top: [0, 1, 0.001],
  angle: [0.7, 0.45, 1],
  iso: [1, 1, 1],
};

// ---- The card -------------------------------------------------------------------------------

const host = document.getElementById("stage") ?? document.body;
const root = document.createElement("div");
root.className = "blq";
root.style.cssText = "position:absolute;inset:0;display:flex;align-items:center;justify-content:center;font:13px system-ui,sans-serif";
const card = document.createElement("div");
card.className = "bl-back";
card.style.cssText =
  "position:relative;width:min(100%,620px);height:min(100%,460px);border-radius:14px;overflow:hidden;background:#161618;box-shadow:0 8px 30px rgba(0,0,0,.45);color:#f2f2f4";
const titleEl = document.createElement("div");
titleEl.style.cssText = "position:absolute;left:14px;top:10px;right:14px;font-weight:600;font-size:15px;pointer-events:none";
const captionEl = document.createElement("div");
captionEl.style.cssText = "position:absolute;left:14px;right:14px;bottom:10px;color:#c9c9cf;pointer-events:none";
const ann = document.createElementNS("http://www.w3.org/2000/svg", "svg");
ann.setAttribute("class", "blq-ann");
ann.style.cssText = "position:absolute;inset:0;width:100%;height:100%;pointer-events:none";
const labels = document.createElement("div");
labels.style.cssText = "position:absolute;inset:0;pointer-events:none";
root.append(card);
host.append(root);

const renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
renderer.setPixelRatio(window.devicePixelRatio || 1);
renderer.setClearColor(BACK, 1);
card.append(renderer.domElement, ann, labels, titleEl, captionEl);
renderer.domElement.style.cssText = "display:block;width:100%;height:100%;cursor:grab";

const camera = new THREE.PerspectiveCamera(40, 1, 0.05, 500);
const controls = new OrbitControls(camera, renderer.domElement);
controls.enablePan = false;
controls.enableDamping = true;
controls.rotateSpeed = 0.9;

function reportCard() {
  const r = card.getBoundingClientRect();
  post({ type: "card", x: r.left, y: r.top, w: r.width, h: r.height });
}

function resize() {
  const w = Math.max(1, card.clientWidth), h = Math.max(1, card.clientHeight);
  renderer.setSize(w, h, false);
  camera.aspect = w / h;
  camera.updateProjectionMatrix();
  // A resized canvas is blank until drawn again.
  renderer.render(current.scene, camera);
  reportCard();
}
new ResizeObserver(resize).observe(card);
window.addEventListener("resize", resize);

// ---- One scene ------------------------------------------------------------------------------

interface Labelled {
  object: THREE.Object3D;
  el: HTMLDivElement;
  line: SVGLineElement;
  dot: SVGCircleElement;
  stepOnly: boolean;
  hidden: boolean;
}

class Scene {
  scene = new THREE.Scene();
  parts = new Map<string, THREE.Object3D>();
  // A label made by a step's `labels` (stepOnly) shows only while a step that names it is shown.
  labelled = new Map<string, Labelled>();
  steps: Step[] = [];
  animations: Array<(dt: number, time: number) => void> = [];
  flows: Array<(time: number) => void> = [];
  notes: string[] = [];
  title = "";
  frames = 0;  // drawn by the animation loop
  index = -1;
  stepStart = 0;
  stepDone = true;
  viewGoal: THREE.Vector3 | null = null;
  targetGoal: THREE.Vector3 | null = null;

  constructor() {
    this.scene.background = new THREE.Color(BACK);
    // Broad light from above and a key light from the front: solid and clear shading that
    // needs no shadows or post-processing.
    this.scene.add(new THREE.HemisphereLight(0xffffff, 0x3a3a44, 1.6));
    const key = new THREE.DirectionalLight(0xffffff, 2.2);
    key.position.set(3, 5, 6);
    this.scene.add(key);
    const rim = new THREE.DirectionalLight(0xbfd4ff, 0.8);
    rim.position.set(-4, 2, -5);
    this.scene.add(rim);
  }

  dispose() {
    this.scene.traverse((o) => {
      const m = o as THREE.Mesh;
      m.geometry?.dispose?.();
      const mats = Array.isArray(m.material) ? m.material : m.material ? [m.material] : [];
      for (const x of mats) x.dispose();
    });
    labels.replaceChildren();
    ann.replaceChildren();
  }
}

let current = new Scene();
let time = 0;
const packs: Record<string, ModelBuilder | null> = {};
// The packs' geometry kit, one for every build (it keeps nothing between builds).
const kit = makeKit(THREE);
const loading = new Set<string>();

function resolveObject(ref: unknown): THREE.Object3D | null {
  if (ref instanceof THREE.Object3D) return ref;
  if (typeof ref === "string") return current.parts.get(ref) ?? null;
  return null;
}

function point(ref: unknown): THREE.Vector3 {
  if (Array.isArray(ref)) return new THREE.Vector3(Number(ref[0]) || 0, Number(ref[1]) || 0, Number(ref[2]) || 0);
  if (ref instanceof THREE.Vector3) return ref.clone();
  const o = resolveObject(ref);
  if (!o) return new THREE.Vector3();
  const box = new THREE.Box3().setFromObject(o);
  return box.isEmpty() ? o.getWorldPosition(new THREE.Vector3()) : box.getCenter(new THREE.Vector3());
}

function mat(colour: unknown, options?: { opacity?: number; emissive?: number }) {
  const m = new THREE.MeshStandardMaterial({
    color: new THREE.Color(typeof colour === "number" || typeof colour === "string" ? colour : 0x9aa5b1),
    roughness: 0.5,
    metalness: 0.05,
  });
  if (options && typeof options.opacity === "number" && options.opacity < 1) {
    m.transparent = true;
    m.opacity = Math.max(0.05, options.opacity);
  }
  if (options && options.emissive !== undefined) m.emissive = new THREE.Color(options.emissive);
  return m;
}

function addLabel(name: string, object: THREE.Object3D, text: string, stepOnly = false) {
  const old = current.labelled.get(name);
  if (old) {
    if (stepOnly) return;
    // A label given by the scene itself stays, whatever the steps say.
    old.el.textContent = text;
    old.stepOnly = old.hidden = false;
    return;
  }
  const el = document.createElement("div");
  el.className = "blq-lab";
  el.textContent = text;
  el.style.cssText =
    "position:absolute;padding:2px 7px;border-radius:6px;background:rgba(30,30,34,.88);border:1px solid rgba(242,242,244,.35);color:#f2f2f4;font-size:12px;white-space:nowrap;transform:translate(-50%,-100%)";
  const line = document.createElementNS("http://www.w3.org/2000/svg", "line");
  line.setAttribute("stroke", "rgba(242,242,244,0.7)");
  const dot = document.createElementNS("http://www.w3.org/2000/svg", "circle");
  dot.setAttribute("r", "2.5");
  dot.setAttribute("fill", "#F2F2F4");
  ann.append(line, dot);
  labels.append(el);
  current.labelled.set(name, { object, el, line, dot, stepOnly, hidden: stepOnly });
}

function frameObjects(objects: THREE.Object3D[], direction?: THREE.Vector3) {
  const box = new THREE.Box3();
  for (const o of objects) box.expandByObject(o);
  if (box.isEmpty()) box.set(new THREE.Vector3(-1, -1, -1), new THREE.Vector3(1, 1, 1));
  const centre = box.getCenter(new THREE.Vector3());
  const radius = Math.max(0.5, box.getSize(new THREE.Vector3()).length() / 2);
  const fov = (camera.fov * Math.PI) / 180;
  const distance = (radius / Math.sin(fov / 2)) * (camera.aspect < 1 ? 1.25 / camera.aspect : 1.1);
  const dir = (direction ?? camera.position.clone().sub(controls.target)).normalize();
  if (dir.lengthSq() === 0) dir.set(0.5, 0.35, 1).normalize();
  return { centre, position: centre.clone().add(dir.multiplyScalar(distance)), radius };
}

function placeCamera(objects: THREE.Object3D[], direction?: THREE.Vector3, now = true) {
  const f = frameObjects(objects, direction);
  if (now) {
    controls.target.copy(f.centre);
    camera.position.copy(f.position);
  } else {
    current.targetGoal = f.centre;
    current.viewGoal = f.position;
  }
  camera.near = Math.max(0.01, f.radius / 100);
  camera.far = f.radius * 100;
  camera.updateProjectionMatrix();
  controls.minDistance = f.radius * 0.4;
  controls.maxDistance = f.radius * 12;
}

function sendSnapshot() {
  post({
    type: "snapshot",
    title: current.title,
    index: current.index,
    steps: current.steps.map((s) => ({ title: s.title, caption: s.caption })),
  });
}

function showStep(i: number) {
  const s = current;
  if (!s.steps.length) return;
  s.index = Math.max(0, Math.min(s.steps.length - 1, Math.trunc(i)));
  const step = s.steps[s.index];
  s.stepStart = time;
  s.stepDone = false;
  captionEl.textContent = `${s.index + 1}/${s.steps.length}  ${step.title}${step.caption ? " — " + step.caption : ""}`;
  const focusNames = step.focus ?? [];
  const stepLabels = step.labels ?? [];
  for (const name of stepLabels) {
    const o = s.parts.get(name);
    if (o) addLabel(name, o, partLabel(name), true);
  }
  for (const [name, l] of s.labelled) {
    l.el.style.borderColor = focusNames.includes(name) ? "#f3a712" : "rgba(242,242,244,.35)";
    if (l.stepOnly) l.hidden = !stepLabels.includes(name);
  }
  const focus = focusNames.map((n) => s.parts.get(n)).filter((o): o is THREE.Object3D => !!o);
  const view = typeof step.view === "string" ? VIEWS[step.view] : Array.isArray(step.view) ? step.view.map(Number) : null;
  if (focus.length || view) {
    const dir = view ? new THREE.Vector3(view[0] || 0, view[1] || 0, view[2] || 0) : undefined;
    placeCamera(focus.length ? focus : [...s.parts.values()], dir, false);
  }
  runAction(step, 0);
  sendSnapshot();
}

// The text of a label a step puts on a part: its name with a capital first letter.
function partLabel(name: string): string {
  return name.slice(0, 80).replace(/^./u, (c) => c.toUpperCase());
}

// Names a step gives as one name or a list of names, each a text.
function nameList(value: unknown): string[] | undefined {
  if (typeof value === "string") return [value];
  if (Array.isArray(value)) return value.filter((v): v is string => typeof v === "string").slice(0, 40);
  return undefined;
}

function runAction(step: Step, t: number) {
  if (!step.action) return;
  try {
    step.action(t);
  } catch (e) {
    note(`step "${step.title}": ${e instanceof Error ? e.message : String(e)}`);
    step.action = undefined;
  }
}

function note(text: string) {
  const message = text.slice(0, 300);
  if (current.notes.length < 12) current.notes.push(message);
  post({ type: "problem", message });
}

// ---- The scene language -----------------------------------------------------------------

function makeBl() {
  const s = current;
  const bl = {
    title(text: unknown) {
      s.title = String(text ?? "").slice(0, 160);
      titleEl.textContent = s.title;
    },
    floor(options?: { size?: number; colour?: number; y?: number }) {
      const size = Number(options?.size) || 8;
      const floor = new THREE.Mesh(new THREE.CircleGeometry(size / 2, 48), mat(options?.colour ?? 0x2a2a30));
      floor.rotation.x = -Math.PI / 2;
      floor.position.y = Number(options?.y) || 0;
      s.scene.add(floor);
      return floor;
    },
    mat,
    part(name: unknown, object: unknown, options?: { label?: string; at?: number[] }) {
      const key = String(name);
      if (!(object instanceof THREE.Object3D)) throw new Error(`bl.part('${key}'): the second argument must be a THREE object`);
      if (options?.at) object.position.set(Number(options.at[0]) || 0, Number(options.at[1]) || 0, Number(options.at[2]) || 0);
      object.name = key;
      if (!object.parent) s.scene.add(object);
      s.parts.set(key, object);
      if (options?.label) addLabel(key, object, String(options.label).slice(0, 80));
      return object;
    },
    model(kind: unknown, options?: { name?: string; label?: string; at?: number[]; scale?: number }) {
      const k = String(kind);
      const pack = packOf(k);
      const build = pack ? packs[pack] : null;
      if (!build) throw new Error(`bl.model('${k}'): there is no such ready-made model`);
      const g = build(THREE, mat, kit);
      if (options?.scale) g.scale.setScalar(Number(options.scale) || 1);
      const part = bl.part(options?.name ?? k, g, options);
      // A model's named pieces are parts of their own, for labels, flows and focus.
      g.traverse((o) => {
        if (o !== g && o.name && !s.parts.has(o.name)) s.parts.set(o.name, o);
      });
      return part;
    },
    get(name: unknown) {
      return s.parts.get(String(name)) ?? null;
    },
    center(ref?: unknown) {
      const o = ref === undefined ? null : resolveObject(ref);
      placeCamera(o ? [o] : [...s.parts.values()]);
    },
    add(object: unknown, parent?: unknown) {
      if (!(object instanceof THREE.Object3D)) throw new Error("bl.add: the argument must be a THREE object");
      (resolveObject(parent) ?? s.scene).add(object);
      return object;
    },
    label(ref: unknown, text: unknown) {
      const o = resolveObject(ref);
      if (!o) throw new Error(`bl.label: no part called '${String(ref)}'`);
      addLabel(o.name || String(ref), o, String(text ?? "").slice(0, 80));
    },
    flow(from: unknown, to: unknown, options?: { colour?: number; count?: number; speed?: number }) {
      const a = point(from), b = point(to);
      const group = new THREE.Group();
      const count = Math.max(1, Math.min(40, Number(options?.count) || 8));
      const speed = Number(options?.speed) || 0.5;
      const m = mat(options?.colour ?? 0xf3a712, { emissive: 0x3a2a00 });
      const dots: THREE.Mesh[] = [];
      const r = Math.max(0.03, a.distanceTo(b) / 60);
      for (let i = 0; i < count; i++) {
        const d = new THREE.Mesh(new THREE.SphereGeometry(r, 10, 8), m);
        group.add(d);
        dots.push(d);
      }
      s.scene.add(group);
      s.flows.push((t) => {
        dots.forEach((d, i) => d.position.lerpVectors(a, b, (t * speed + i / count) % 1));
      });
      return group;
    },
    // bl.step(title, caption, action, options) in any order after the title, or
    // bl.step({ title, caption, action, focus, view, labels }) with everything in one object.
    step(first: unknown, ...rest: unknown[]) {
      const whole = first !== null && typeof first === "object" && !Array.isArray(first);
      const title = whole ? (first as { title?: unknown }).title : first;
      const step: Step = { title: String(title ?? "").slice(0, 120), caption: "" };
      for (const r of whole ? [first, ...rest] : rest) {
        if (typeof r === "string") step.caption = r.slice(0, 400);
        else if (typeof r === "function") step.action = r as (t: number) => void;
        else if (r && typeof r === "object") {
          const o = r as Record<string, unknown>;
          if (typeof o.caption === "string") step.caption = o.caption.slice(0, 400);
          if (typeof o.action === "function") step.action = o.action as (t: number) => void;
          const focus = nameList(o.focus);
          if (focus) step.focus = focus;
          if (typeof o.view === "string" || Array.isArray(o.view)) step.view = o.view as string | number[];
          const labelled = nameList(o.labels);
          if (labelled) step.labels = labelled;
        }
      }
      for (const name of [...(step.focus ?? []), ...(step.labels ?? [])])
        if (!s.parts.has(name)) note(`step "${step.title}": there is no part called '${name}'`);
      if (s.steps.length < 20) s.steps.push(step);
    },
    animate(fn: unknown) {
      if (typeof fn === "function") s.animations.push(fn as (dt: number, time: number) => void);
    },
    lerp,
  };
  // The language is exactly the list of calls; nothing else is reachable through `bl`.
  const names = Object.keys(bl).sort().join();
  if (names !== [...BL_CALLS].sort().join()) throw new Error("the scene language is out of step with its list");
  return Object.freeze(bl);
}

// ---- Drawing ----------------------------------------------------------------------------

const clock = new THREE.Clock();
const projected = new THREE.Vector3();
function frame() {
  requestAnimationFrame(frame);
  const dt = Math.min(0.1, clock.getDelta());
  time += dt;
  const s = current;
  if (s.viewGoal && s.targetGoal) {
    const k = Math.min(1, dt * 4);
    camera.position.lerp(s.viewGoal, k);
    controls.target.lerp(s.targetGoal, k);
    if (camera.position.distanceTo(s.viewGoal) < 1e-3) s.viewGoal = s.targetGoal = null;
  }
  if (!s.stepDone && s.index >= 0) {
    const t = Math.min(1, (time - s.stepStart) / STEP_SECONDS);
    runAction(s.steps[s.index], t);
    if (t >= 1) s.stepDone = true;
  }
  for (const fn of [...s.animations]) {
    try {
      fn(dt, time);
    } catch (e) {
      note(`animation: ${e instanceof Error ? e.message : String(e)}`);
      s.animations.splice(s.animations.indexOf(fn), 1);
    }
  }
  for (const f of s.flows) f(time);
  controls.update();
  renderer.render(s.scene, camera);
  s.frames++;
  const w = card.clientWidth, h = card.clientHeight;
  // Where each label's part is on the card, then places for the labels that keep them
  // from covering one another.
  const shown: { l: Labelled; x: number; y: number }[] = [];
  for (const l of s.labelled.values()) {
    const visible = l.object.visible && l.object.parent !== null;
    const box = new THREE.Box3().setFromObject(l.object);
    const anchor = box.isEmpty() ? l.object.getWorldPosition(projected) : box.getCenter(projected);
    anchor.project(camera);
    const x = ((anchor.x + 1) / 2) * w, y = ((1 - anchor.y) / 2) * h;
    const show = visible && !l.hidden && anchor.z < 1;
    l.el.style.display = l.line.style.display = l.dot.style.display = show ? "" : "none";
    if (show) shown.push({ l, x, y });
  }
  const sizes = shown.map(({ l }) => {
    // A label shown for the first time has no size yet: its text's length stands in.
    const lw = l.el.offsetWidth || (l.el.textContent ?? "").length * 7 + 16;
    return { w: lw, h: l.el.offsetHeight || 20 };
  });
  const places = placeLabels(shown.map((a, i) => ({ x: a.x, y: a.y, ...sizes[i] })), w, h);
  shown.forEach(({ l, x, y }, i) => {
    const { left: lx, top: ly } = places[i];
    l.el.style.left = `${lx}px`;
    l.el.style.top = `${ly}px`;
    l.line.setAttribute("x1", String(lx));
    l.line.setAttribute("y1", String(ly));
    l.line.setAttribute("x2", String(x));
    l.line.setAttribute("y2", String(y));
    l.dot.setAttribute("cx", String(x));
    l.dot.setAttribute("cy", String(y));
  });
}

// ---- Page functions ---------------------------------------------------------------------

function loadPack(name: string) {
  if (name in packs || loading.has(name)) return;
  loading.add(name);
  const script = document.createElement("script");
  script.src = `packs/${name}.js`;
  script.onload = () => {
    loading.delete(name);
    packs[name] = window.__blhqPacks?.[name] ?? null;
  };
  // A pack that did not arrive is asked for again by the next scene that needs it.
  script.onerror = () => {
    loading.delete(name);
    script.remove();
  };
  document.head.append(script);
}

function clear() {
  current.dispose();
  current = new Scene();
  titleEl.textContent = "";
  captionEl.textContent = "";
  controls.reset();
}

function run(code: unknown): string {
  clear();
  const s = current;
  let error = "";
  try {
    const bl = makeBl();
    // Scene code is plain script with `bl` and `THREE` in scope.
    new Function("bl", "THREE", String(code ?? ""))(bl, THREE);
  } catch (e) {
    error = e instanceof Error ? `${e.name}: ${e.message}` : String(e);
  }
  let meshes = 0;
  s.scene.traverse((o) => {
    if ((o as THREE.Mesh).isMesh) meshes++;
  });
  if (!error && meshes === 0) error = "The scene drew nothing: add parts with bl.part or bl.model.";
  if (!error) {
    placeCamera([...s.parts.values()].length ? [...s.parts.values()] : [s.scene], new THREE.Vector3(...VIEWS.angle));
    if (s.steps.length) showStep(0);
    else sendSnapshot();
    // Drawn at once: a hidden page gets no animation frames, and the card is pictured as
    // soon as it is shown.
    controls.update();
    renderer.render(s.scene, camera);
  }
  // Told with every scene, before the answer: the program forgets the card when it hides the
  // stage, and a stage shown again at the same size is never resized.
  reportCard();
  return JSON.stringify({
    ok: !error,
    title: s.title,
    steps: s.steps.map((x) => ({ title: x.title, caption: x.caption })),
    error,
    notes: s.notes,
    parts: s.parts.size,
  });
}

// The azimuth (radians) at which the turn in progress comes to rest: with damping each frame
// spends a share of the turn the controls still owe, and over the frames to come they spend
// all of it, however few a second are drawn.
function heading(): number {
  const owed = (controls as unknown as { _sphericalDelta?: THREE.Spherical })._sphericalDelta;
  return controls.getAzimuthalAngle() + (owed?.theta ?? 0);
}

window.blhq = {
  prepare(code: unknown) {
    for (const name of packsNeeded(String(code ?? ""))) loadPack(name);
    return null;
  },
  prepared: () => loading.size === 0,
  run,
  reset: () => {
    clear();
    return null;
  },
  clear: () => {
    clear();
    return null;
  },
  next: () => showStep(current.index + 1),
  prev: () => showStep(current.index - 1),
  goto: (i: unknown) => showStep(Number(i) || 0),
  alive: () => true,
  info: () => ({
    title: current.title,
    index: current.index,
    steps: current.steps.length,
    parts: current.parts.size,
    frames: current.frames,
    camera: camera.position.toArray().map((v) => Math.round(v * 1000) / 1000),
    heading: heading(),
  }),
};

// The bridge asks for a frame drawn in the same task in which it reads the canvas.
window.addEventListener("blhq:draw", (e) => {
  renderer.render(current.scene, camera);
  const ask = (e as CustomEvent<{ frame: HTMLCanvasElement | null } | null>).detail;
  if (!ask || typeof ask !== "object") return;
  const gl = renderer.getContext();
  const w = gl.drawingBufferWidth, h = gl.drawingBufferHeight;
  const px = new Uint8Array(w * h * 4);
  gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, px);
  const out = document.createElement("canvas");
  out.width = w;
  out.height = h;
  const g = out.getContext("2d");
  if (!g) return;
  const image = g.createImageData(w, h);
  for (let y = 0; y < h; y++) image.data.set(px.subarray((h - 1 - y) * w * 4, (h - y) * w * 4), y * w * 4);
  g.putImageData(image, 0, 0);
  ask.frame = out;
});

window.addEventListener("keydown", (e) => {
  if (e.key === "ArrowRight") showStep(current.index + 1);
  else if (e.key === "ArrowLeft") showStep(current.index - 1);
});

resize();
requestAnimationFrame(frame);
post({ type: "ready" });
