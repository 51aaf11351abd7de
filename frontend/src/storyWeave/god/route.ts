// The route draft of god mode: the setup (total, start, end, fixed beats),
// the candidates and choices per open beat, forced causes and the archives of
// earlier states; its strict reading, and the steps that change it.

export const UNREADABLE = "这份路线草稿无法识别，原件已保留。";
export const MAX_BEATS = 40;
const TEXT_MAX = 500;

export interface Item {
  title: string;
  summary: string;
  short?: string;
  need?: string;
  written?: boolean;
  slot?: number;
  kept?: boolean;
}

export interface Pin {
  at: number;
  text: string;
}

export interface CauseLink {
  id: number;
  a: string;
  b: string;
  lo: number;
  hi: number;
  independent?: boolean;
  rev: number;
  story: string;
  gaps: string[];
  removed: { n: number; title: string; summary: string }[];
}

export interface Config {
  total: number;
  start: string;
  end: string;
  pins: Pin[];
  summaries?: Record<string, string>;
  loose: boolean;
  links?: CauseLink[];
}

export type Frames = Record<string, { items: Item[] }>;
export type Chosen = Record<string, Item>;

export interface Archive {
  config: Config;
  chosen: Chosen;
  frames: Frames;
  label: string;
  at: number;
}

export interface RouteDraft {
  version: 1;
  active: boolean;
  draft: Config;
  archives: Archive[];
  config?: Config;
  frames?: Frames;
  chosen?: Chosen;
}

/** An active route: a configuration with its candidates and choices. */
export interface Route {
  config: Config;
  frames: Frames;
  chosen: Chosen;
}

export const routeKey = (scene: { sceneId?: string; eventId?: string }) => (scene.sceneId ? `god:scene:${scene.sceneId}` : `god:event:${scene.eventId}`);

export const nodeKey = (n: number, slot: number | "pin") => `${n}-${slot}`;

export function setup(start = "", end = ""): Config {
  return { total: 8, start, end, pins: [], loose: false };
}

type Loose = Record<string, unknown>;
const isObject = (v: unknown): v is Loose => typeof v === "object" && v !== null && !Array.isArray(v);
const isInt = (v: unknown): v is number => Number.isSafeInteger(v);
const optionalText = (v: unknown) => v === undefined || typeof v === "string";

function validConfig(v: unknown): v is Config {
  if (!isObject(v) || !isInt(v.total) || v.total < 2 || v.total > MAX_BEATS) return false;
  if (typeof v.start !== "string" || typeof v.end !== "string" || !Array.isArray(v.pins)) return false;
  const total = v.total;
  const seen = new Set<number>();
  for (const p of v.pins as unknown[]) {
    if (!isObject(p) || !isInt(p.at) || p.at <= 1 || p.at >= total || typeof p.text !== "string" || seen.has(p.at)) return false;
    seen.add(p.at);
  }
  if (v.summaries !== undefined) {
    if (!isObject(v.summaries)) return false;
    for (const [k, s] of Object.entries(v.summaries)) if (!/^[0-9]+$/.test(k) || typeof s !== "string") return false;
  }
  return true;
}

function validItem(v: unknown): v is Item {
  if (!isObject(v) || typeof v.title !== "string" || typeof v.summary !== "string") return false;
  if (!optionalText(v.short) || !optionalText(v.need)) return false;
  return (v.written === undefined || typeof v.written === "boolean") && (v.kept === undefined || typeof v.kept === "boolean");
}

const canonical = (k: string, total: number) => /^(0|[1-9][0-9]*)$/.test(k) && Number(k) > 1 && Number(k) < total;

export function fixedBeats(config: Config): Map<number, string> {
  const out = new Map<number, string>([[1, config.start]]);
  for (const p of config.pins) out.set(p.at, p.text);
  out.set(config.total, config.end);
  return out;
}

/** Beats strictly between a cause's ends: bypassed by it. */
export function bypassed(config: Config): Set<number> {
  const out = new Set<number>();
  for (const l of config.links ?? []) for (let n = l.lo + 1; n < l.hi; n++) out.add(n);
  return out;
}

function validWalk(route: Route): boolean {
  const { config, frames, chosen } = route;
  const fixed = fixedBeats(config);
  const skip = bypassed(config);
  if (!Object.keys(frames).every((k) => canonical(k, config.total)) || !Object.keys(chosen).every((k) => canonical(k, config.total))) return false;
  let reachable = true;
  for (let n = 1; n <= config.total; n++) {
    const frame = frames[n];
    const choice = chosen[n];
    if (fixed.has(n)) {
      if (frame || choice) return false;
      continue;
    }
    if (skip.has(n)) continue;
    if (frame && (!reachable || !isObject(frame) || !Array.isArray(frame.items) || frame.items.length === 0 || !frame.items.every(validItem))) return false;
    if (!choice) {
      reachable = false;
      continue;
    }
    if (!frame || !validItem(choice) || !isInt(choice.slot) || choice.slot < 0 || choice.slot >= frame.items.length) return false;
  }
  return true;
}

function validLinks(config: Config): boolean {
  const links = config.links ?? [];
  if (!Array.isArray(links)) return false;
  const fixed = fixedBeats(config);
  const ids = new Set<number>();
  for (const l of links) {
    if (!isObject(l) || !isInt(l.id) || ids.has(l.id) || !isInt(l.lo) || !isInt(l.hi) || l.lo >= l.hi || l.lo < 1 || l.hi > config.total) return false;
    if (typeof l.a !== "string" || typeof l.b !== "string" || !l.a.startsWith(`${l.lo}-`) || !l.b.startsWith(`${l.hi}-`)) return false;
    if (typeof l.story !== "string" || !Array.isArray(l.gaps) || !l.gaps.every((g) => typeof g === "string")) return false;
    if (!Array.isArray(l.removed) || l.removed.length !== l.hi - l.lo - 1) return false;
    if (!l.removed.every((r, i) => isObject(r) && r.n === l.lo + 1 + i && !fixed.has(r.n) && typeof r.title === "string" && typeof r.summary === "string"))
      return false;
    if (l.hi === l.lo + 1 && !config.loose && l.independent !== true) return false;
    for (const o of links) if (o !== l && o.lo < l.hi && l.lo < o.hi) return false;
    ids.add(l.id);
  }
  return true;
}

function validRoute(v: { config?: unknown; frames?: unknown; chosen?: unknown }): boolean {
  if (!validConfig(v.config) || !isObject(v.frames) || !isObject(v.chosen)) return false;
  if (v.config.loose !== (v.config.total === 2)) return false;
  return validLinks(v.config) && validWalk(v as Route);
}

/** Reads a stored draft: null for none; throws UNREADABLE for anything it cannot trust. */
export function readRoute(stored: unknown): RouteDraft | null {
  if (stored === null || stored === undefined || stored === "") return null;
  const v = typeof stored === "string" ? safeParse(stored) : stored;
  if (!isObject(v) || v.version !== 1 || !validConfig(v.draft) || typeof v.active !== "boolean" || !Array.isArray(v.archives)) throw new Error(UNREADABLE);
  if (v.active && !validRoute(v)) throw new Error(UNREADABLE);
  if (!v.archives.every((a) => isObject(a) && validRoute(a) && typeof a.label === "string" && isInt(a.at))) throw new Error(UNREADABLE);
  return structuredClone(v) as unknown as RouteDraft;
}

function safeParse(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    throw new Error(UNREADABLE);
  }
}

/** The first open beat without a choice, or null when the route is complete. */
export function nextOpen(route: Route): number | null {
  const fixed = fixedBeats(route.config);
  const skip = bypassed(route.config);
  for (let n = 1; n <= route.config.total; n++) if (!fixed.has(n) && !skip.has(n) && !route.chosen[n]) return n;
  return null;
}

export const emptyPinText = (config: Config) => config.pins.some((p) => p.text.trim() === "");

/** A setup's problem for the start button, or null. */
export function setupProblem(config: Config): string | null {
  if (emptyPinText(config)) return "请写好每个固定拍。";
  if ([config.start, config.end, ...config.pins.map((p) => p.text)].some((t) => t.length > TEXT_MAX)) return "每拍最多 500 字。";
  return null;
}

/** The middle open position a new pin takes, or null when none is open. */
export function pinSlot(config: Config): number | null {
  const fixed = fixedBeats(config);
  const open: number[] = [];
  for (let n = 2; n < config.total; n++) if (!fixed.has(n)) open.push(n);
  return open.length ? open[Math.floor((open.length - 1) / 2)] : null;
}

export function sameFixed(a: Config, b: Config): boolean {
  const fa = [...fixedBeats(a)].sort((x, y) => x[0] - y[0]);
  const fb = [...fixedBeats(b)].sort((x, y) => x[0] - y[0]);
  return a.total === b.total && JSON.stringify(fa) === JSON.stringify(fb);
}

export function archive(route: Route, label: string, at: number): Archive {
  return { ...structuredClone(route), label, at };
}

/** Chooses candidate `slot` of beat `n`; later candidates, choices and links that do not end before n go. */
export function choose(route: Route, n: number, slot: number): string | null {
  const items = route.frames[n]?.items;
  if (!items || slot < 0 || slot >= items.length) return "请选择当前路线上的节点";
  if (bypassed(route.config).has(n) || (route.config.links ?? []).some((l) => l.hi === n)) return "这一拍由关联决定";
  const had = route.chosen[n];
  if (had?.slot === slot) return "已选这一拍";
  if (had) {
    for (const k of Object.keys(route.frames)) if (Number(k) > n) delete route.frames[k];
    for (const k of Object.keys(route.chosen)) if (Number(k) > n) delete route.chosen[k];
    route.config.links = (route.config.links ?? []).filter((l) => l.hi < n);
  }
  route.chosen[n] = { ...structuredClone(items[slot]), slot };
  return null;
}

/** The text of a route beat: a fixed beat's text or a chosen beat's title, each with its summary. */
export function beatText(route: Route, n: number): string {
  const fixed = fixedBeats(route.config).get(n);
  if (fixed !== undefined) return [fixed, route.config.summaries?.[n] ?? ""].filter((t) => t !== "").join(" · ");
  const c = route.chosen[n];
  return c ? [c.title, c.summary].filter((t) => t !== "").join(" · ") : "";
}

/** The rows applied to the scene: every beat not bypassed, in order. */
export function routeRows(route: Route): string[] {
  const skip = bypassed(route.config);
  const out: string[] = [];
  for (let n = 1; n <= route.config.total; n++) if (!skip.has(n)) out.push(beatText(route, n));
  return out;
}

function step(route: Route, n: number): { at: number; text: string } {
  const link = (route.config.links ?? []).find((l) => l.hi === n);
  const need = route.chosen[n]?.need;
  const text = [beatText(route, n), link?.story ?? "", need ? `待补：${need}` : ""].filter((t) => t !== "").join("。");
  return { at: n, text };
}

/** The model request for the candidates of beat `at` (or a cause between two beats). */
export function suggestRequest(route: Route, scene: string, at: number, cause?: [number, number]) {
  const skip = bypassed(route.config);
  const before = cause ? cause[0] : at;
  const path = [];
  for (let n = 1; n < before; n++) if (!skip.has(n)) path.push(step(route, n));
  const pins = [...fixedBeats(route.config)].sort((a, b) => a[0] - b[0]).map(([n]) => ({ at: n, text: beatText(route, n) }));
  const request: Record<string, unknown> = { scene: scene.slice(0, 1000), total: route.config.total, at, path, pins };
  if (cause) request.cause = cause.map((n) => step(route, n));
  return request;
}

/** Checks a forced cause from beat lo to beat hi of the current route; answers a refusal or null. */
export function causeProblem(route: Route, lo: number, hi: number): string | null {
  if (lo === hi) return "不能连回同一拍";
  const skip = bypassed(route.config);
  const onRoute = (n: number) => !skip.has(n) && (fixedBeats(route.config).has(n) || route.chosen[n] !== undefined);
  if (!onRoute(lo) || !onRoute(hi)) return "请先选定两端的节拍";
  if (!route.config.loose && Math.abs(hi - lo) === 1) return "两拍已经直接相连";
  if (hi < lo) return "请从较早的一拍拖向后面";
  const fixed = fixedBeats(route.config);
  for (let n = lo + 1; n < hi; n++) if (fixed.has(n)) return "不能跳过固定拍";
  if ((route.config.links ?? []).some((l) => l.lo < hi && lo < l.hi)) return "不能与现有关联交叠";
  return null;
}

/** The route node of a beat: its pin or its chosen candidate. */
export function routeNode(route: Route, n: number): string | null {
  if (fixedBeats(route.config).has(n)) return nodeKey(n, "pin");
  const c = route.chosen[n];
  return c ? nodeKey(n, c.slot!) : null;
}

/** Adds a forced cause from beat lo to beat hi (already checked); its bypassed beats are kept with it. */
export function addCause(route: Route, lo: number, hi: number, story: string, gaps: string[], rev: number): CauseLink {
  const links = (route.config.links ??= []);
  const removed = [];
  for (let n = lo + 1; n < hi; n++) removed.push({ n, title: route.chosen[n]?.title ?? "", summary: route.chosen[n]?.summary ?? "" });
  const link: CauseLink = {
    id: Math.max(0, ...links.map((l) => l.id)) + 1,
    a: routeNode(route, lo)!,
    b: routeNode(route, hi)!,
    lo,
    hi,
    rev,
    story,
    gaps,
    removed,
  };
  if (route.config.loose) link.independent = true;
  links.push(link);
  return link;
}
