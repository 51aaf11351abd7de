// God mode's pages as markup: the setup of the fixed beats, the work page with
// the route map and the reader, and the preview of the merge.
import { arcPath, groupArcs } from "./arcs";
import { causeMarks } from "./causeButton";
import { ghostMarkup } from "./ghosts";
import { legendMarkup } from "./legend";
import { cameraDock } from "./lens";
import type { RouteMap } from "./map";
import type { Merged } from "./merge";
import { noteMarks } from "./notes";
import { fixedBeats, MAX_BEATS, nextOpen, pinSlot, type Config, type Item, type Route } from "./route";
import { stripMarkup } from "./strip";

const esc = (s: string) => s.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
export const two = (n: number) => String(n).padStart(2, "0");

export const DIALOG_MARKUP = `<div class="gm-panel" data-no-operation>
  <header class="gm-head"><h2>上帝模式</h2><span class="gm-scene" data-gm-scene></span><span class="gm-status" data-gm-status role="status"></span>
    <button type="button" data-gm="leave">返回事件</button></header>
  <div class="gm-body" data-gm-body></div>
</div>`;

export interface SetupView {
  config: Config;
  eventTitle: string;
  sceneName: string;
  existing: number;
  aiOn: boolean;
  provider: string;
  startLabel: string;
  hasRoute: boolean;
}

function totalOptions(config: Config): string {
  const highest = Math.max(1, ...config.pins.map((p) => p.at));
  const out: string[] = [];
  for (let n = 2; n <= MAX_BEATS; n++)
    out.push(
      `<option value="${n}"${n === config.total ? " selected" : ""}${n <= highest ? " disabled" : ""}>${n === 2 ? "2 拍 · 独立关联" : `${n} 拍`}</option>`,
    );
  return out.join("");
}

function pinRow(config: Config, index: number): string {
  const pin = config.pins[index];
  const taken = new Set(config.pins.filter((_, i) => i !== index).map((p) => p.at));
  const positions: string[] = [];
  for (let n = 2; n < config.total; n++)
    positions.push(`<option value="${n}"${n === pin.at ? " selected" : ""}${taken.has(n) ? " disabled" : ""}>第 ${n} 拍</option>`);
  return (
    `<li class="gm-row"><span>固定拍</span><select data-pin-at="${index}" aria-label="固定拍位置">${positions.join("")}</select>` +
    `<textarea data-pin-text="${index}" maxlength="500" placeholder="这拍一定会发生什么？" aria-label="固定拍 第 ${pin.at} 拍">${esc(pin.text)}</textarea>` +
    `<button type="button" data-pin-remove="${index}" aria-label="移除固定拍 第 ${pin.at} 拍">移除</button></li>`
  );
}

export function setupPage(v: SetupView, problem: string | null): string {
  const c = v.config;
  const fixed = fixedBeats(c);
  const open = c.total - fixed.size;
  const side = c.total === 2 ? "将起点拖到终点，让 AI 补出因果。" : `${fixed.size} 拍固定，还有 ${open} 拍逐一选择。`;
  const cost = v.aiOn ? `每次生成五选或关联会向 ${esc(v.provider)} 发送本场节拍和相关设定摘要，按次计费。` : "AI 已关闭。可以手写节拍，启用 AI 后再生成。";
  const pins = c.pins
    .map((p, i) => ({ p, i }))
    .sort((a, b) => a.p.at - b.p.at)
    .map(({ i }) => pinRow(c, i))
    .join("");
  return (
    `<section class="gm-setup"><div class="gm-main"><h3>定好起止和固定拍</h3><p>先留住一定会发生的事，再为中间的空拍选走向。</p>` +
    `<label class="gm-total">总拍数 <select data-gm-total aria-label="总拍数">${totalOptions(c)}</select></label>` +
    `<ol class="gm-rows"><li class="gm-row"><span>起点</span><small>第 1 拍</small><textarea data-gm-start maxlength="500" placeholder="这拍一定会发生什么？" aria-label="起点">${esc(c.start)}</textarea></li>` +
    `${pins}<li class="gm-row"><span>终点</span><small>第 ${c.total} 拍</small><textarea data-gm-end maxlength="500" placeholder="这拍一定会发生什么？" aria-label="终点">${esc(c.end)}</textarea></li></ol>` +
    `<button type="button" data-gm="add-pin"${pinSlot(c) === null ? " disabled" : ""}>加固定拍</button>` +
    `<p class="gm-error" role="alert">${problem ? esc(problem) : ""}</p>` +
    `<div class="gm-actions">${v.hasRoute ? `<button type="button" data-gm="to-work">返回路线</button>` : ""}` +
    `<button type="button" class="gm-primary" data-gm="start"${problem ? " disabled" : ""}${v.startLabel.startsWith("生成") ? " data-paid" : ""}>${esc(v.startLabel)}</button></div></div>` +
    `<aside class="gm-side"><strong>${esc(v.eventTitle)} · ${esc(v.sceneName)}</strong><p>${side}</p>` +
    `<ol>${[...fixed]
      .sort((a, b) => a[0] - b[0])
      .map(([n, t]) => `<li>${two(n)} · ${esc(t || "空拍")}</li>`)
      .join("")}</ol>` +
    `<p>已有 ${v.existing} 拍，原文与关联保留</p><p class="gm-cost">${cost}</p></aside></section>`
  );
}

export interface WorkView {
  route: Route;
  map: RouteMap;
  reading: string | null;
  running: number | null;
  /** The running request is a forced cause. */
  causing: boolean;
  failure: string | null;
  aiOn: boolean;
  archives: number;
  writing: boolean;
  /** The open beat form's markup, and the reader column's panels (links, a note). */
  form: string;
  panels: string;
}

function mapTitle(route: Route): string {
  const next = nextOpen(route);
  if (route.config.total === 2) return "独立节拍";
  const head = next === null ? "全场路线已定" : `选第 ${next} 拍`;
  const links = route.config.links ?? [];
  const main = route.config.total - links.reduce((sum, l) => sum + l.hi - l.lo - 1, 0);
  return links.length ? `${head} · 主路 ${main} 拍` : `${head} · 全场 ${route.config.total} 拍`;
}

function svg(map: RouteMap, reading: string | null): string {
  if (map.nodes.length === 0) return "";
  const at = new Map(map.nodes.map((n) => [n.key, n]));
  const lines = map.lines
    .map((l) => {
      const [a, b] = [at.get(l.from), at.get(l.to)];
      return a && b ? `<line class="gm-line is-${l.kind}" x1="${a.x}" y1="${a.y}" x2="${b.x}" y2="${b.y}"/>` : "";
    })
    .join("");
  const nodes = map.nodes
    .map((n) => {
      const r = n.kind === "fixed" || n.kind === "chosen" ? 17 : n.kind === "next" ? 19 : 9;
      const label =
        n.kind === "other"
          ? ""
          : `<text class="gm-label" x="${n.label.x + 3}" y="${n.label.y + 14}">${esc(n.text.length > 8 ? [...n.text].slice(0, 7).join("") + "…" : n.text)}</text>`;
      return (
        `<g class="gm-node is-${n.kind}${reading === n.key ? " is-reading" : ""}" data-node="${esc(n.key)}" tabindex="0" role="button" aria-label="第 ${n.n} 拍 · ${esc(n.text)}">` +
        `<circle cx="${n.x}" cy="${n.y}" r="${r}" data-r="${r}"/>${r > 10 ? `<text class="gm-num" x="${n.x}" y="${n.y + 4}">${two(n.n)}</text>` : ""}${label}</g>`
      );
    })
    .join("");
  const old = ghostMarkup(map.ghosts, new Map(map.nodes.map((n) => [n.key, n])));
  const ring = nextRing(map);
  const causes = causeMarks(map);
  // The canvas stays under the moving layer: a press on it is a press on empty map.
  return `<svg class="gm-map" data-gm-map role="group" aria-label="节拍路线图"><rect class="gm-canvas" width="100%" height="100%"/><g class="gm-layer" data-gm-layer>${old}${ring}${lines}${causes}${noteMarks(map.notes)}${nodes}</g></svg>`;
}

/** The faint ring of the group being chosen, around the node it continues. */
function nextRing(map: RouteMap): string {
  const next = map.nodes.filter((n) => n.kind === "next");
  const centre = map.nodes.find((n) => n.key === next[0]?.parent);
  if (!centre) return "";
  const labels = map.nodes.filter((n) => n.kind !== "other").map((n) => n.label);
  return groupArcs(centre, next, labels)
    .map((p) => `<path class="gm-arc" d="${arcPath(p)}"/>`)
    .join("");
}

function reader(route: Route, map: RouteMap, key: string | null, aiOn: boolean): string {
  const node = map.nodes.find((n) => n.key === key) ?? map.nodes.filter((n) => n.kind === "chosen").pop() ?? map.nodes[0];
  if (!node) return "";
  const item: Item | undefined = node.slot >= 0 ? route.frames[node.n]?.items[node.slot] : undefined;
  const head = node.kind === "fixed" ? "作者固定" : node.kind === "chosen" ? "已选详情" : "候选详情";
  const title = item ? item.title : node.text;
  const kept = route.chosen[node.n]?.kept === true;
  const need = !item?.need
    ? ""
    : node.kind === "chosen"
      ? `<button type="button" class="gm-need" data-note="${esc(node.key)}">${kept ? "已留待补" : "待补铺垫"}</button>`
      : `<p class="gm-need">需要铺垫 · ${esc(item.need)}</p>`;
  const edit = `<button type="button" data-gm-edit="${esc(node.key)}">编辑</button>`;
  const later = nextOpen(route) !== null && nextOpen(route)! > node.n;
  const pick =
    item && node.kind !== "chosen"
      ? `<button type="button" class="gm-primary" data-choose="${esc(node.key)}"${later || aiOn ? " data-paid" : ""}>${route.chosen[node.n] ? "改选这拍" : "选这拍并继续"}</button>`
      : "";
  return `<div class="gm-reader"><small>${head} · 第 ${node.n} 拍</small><h4>${esc(title || "空拍")}</h4><p>${esc(node.slot < 0 ? (route.config.summaries?.[node.n] ?? "") : (item?.summary ?? ""))}</p>${edit}${need}${pick}</div>`;
}

function candidates(route: Route, reading: string | null): string {
  const n = Number(reading?.split("-")[0]) || nextOpen(route);
  const items = n ? (route.frames[n]?.items ?? []) : [];
  if (!n || items.length === 0) return "";
  const count = items.length === 5 ? "五个" : `${items.length} 个`;
  const rows = items
    .map(
      (it, i) =>
        `<li><button type="button" data-read="${n}-${i}">${it.written ? "✎" : (["①", "②", "③", "④", "⑤"][i] ?? "·")} ${esc(it.title)}${it.need ? " ·待补" : ""}</button></li>`,
    )
    .join("");
  const next = [...fixedBeats(route.config)].filter(([at]) => at > n).sort((a, b) => a[0] - b[0])[0];
  return `<div class="gm-cands"><strong>第 ${n} 拍的${count}走向</strong><small>点标题细读</small><ol>${rows}</ol>${next ? `<p>下个固定拍 ${two(next[0])} · ${esc(next[1])}</p>` : ""}</div>`;
}

function requestPanel(v: WorkView): string {
  const next = nextOpen(v.route);
  if (v.running !== null)
    return `<p class="gm-running">${v.causing ? "正在推演因果…" : `正在构思第 ${v.running} 拍…`}</p><button type="button" data-gm="stop">取消生成</button>`;
  if (v.failure)
    return `<p class="gm-error" role="alert">${esc(v.failure)}</p>${v.aiOn ? `<button type="button" data-gm="generate" data-paid>重试</button>` : ""}<button type="button" data-gm="dismiss">收起</button>`;
  if (next === null || (v.route.frames[next]?.items.length ?? 0) > 0) return "";
  return v.aiOn ? `<button type="button" data-gm="generate" data-paid>生成五个走向</button>` : `<p>启用 AI 后可生成走向，也可直接拖到空白手写。</p>`;
}

/** Two beats of the route to join by a forced cause, and the causes made so far. */
function causeForm(v: WorkView): string {
  const beats = v.map.nodes.filter((n) => n.kind === "fixed" || n.kind === "chosen");
  if (beats.length < 2 || !v.aiOn) return "";
  const opts = (pick: number) => beats.map((n, i) => `<option value="${n.n}"${i === pick ? " selected" : ""}>${two(n.n)} · ${esc(n.text)}</option>`).join("");
  const links = (v.route.config.links ?? [])
    .map((l) => `<li>${two(l.lo)} → ${two(l.hi)} · ${esc(l.story)}${l.gaps.length ? ` · 待补 · ${l.gaps.length}` : ""}</li>`)
    .join("");
  const hint = v.route.config.total === 2 && !(v.route.config.links ?? []).length ? "<p>从起点拖到终点，按本场设定生成因果。两端原文保留。</p>" : "";
  return (
    `<div class="gm-causes"><strong>关联因果</strong>${hint}<select data-cause="lo" aria-label="关联起点">${opts(0)}</select>` +
    `<select data-cause="hi" aria-label="关联终点">${opts(beats.length - 1)}</select><button type="button" data-gm="cause" data-paid>推演因果</button><ol>${links}</ol></div>`
  );
}

function writeForm(v: WorkView): string {
  return v.writing ? v.form : `<button type="button" data-gm="write">新建节拍</button>`;
}

export function workPage(v: WorkView): string {
  const complete = nextOpen(v.route) === null;
  const sub = complete ? "点击查看 · 按住其他候选 1 秒改线" : "点击查看 · 按住 1 秒选拍";
  const actions =
    (v.archives > 0 ? `<button type="button" data-gm="undo">撤销</button><button type="button" data-gm-old="open">旧路对照 · ${v.archives}</button>` : "") +
    ((v.route.config.links ?? []).length ? `<button type="button" data-gm="links">关联 · ${v.route.config.links!.length}</button>` : "") +
    (complete && !(v.route.config.loose && !(v.route.config.links ?? []).length)
      ? `<button type="button" class="gm-primary" data-gm="preview">预览应用</button>`
      : "") +
    `<button type="button" data-gm="to-setup">调整固定拍</button>`;
  return (
    `<section class="gm-work"><div class="gm-map-col"><h3>节拍路线图</h3><p class="gm-map-title">${mapTitle(v.route)}</p><small>${sub}</small>` +
    `<div class="gm-tools">${actions}</div>${stripMarkup(v.route)}<div class="gm-stage">${svg(v.map, v.reading)}${cameraDock(complete)}</div>${legendMarkup(v.route, v.map.ghosts)}</div>` +
    `<div class="gm-read-col">${reader(v.route, v.map, v.reading, v.aiOn)}${v.panels}${requestPanel(v)}${candidates(v.route, v.reading)}${writeForm(v)}${causeForm(v)}</div></section>`
  );
}

export function previewPage(merged: Merged | string, route: Route): string {
  if (typeof merged === "string")
    return `<section class="gm-preview"><p class="gm-error" role="alert">${esc(merged)}</p><button type="button" data-gm="to-work">返回路线</button></section>`;
  const rows = merged.beats
    .map((b) => `<li class="${b.added ? "is-new" : ""}"><small>${b.added ? "新增" : "原有"}</small> ${esc(b.text || "空拍")}</li>`)
    .join("");
  const needs = Object.entries(route.chosen)
    .filter(([, c]) => c.need)
    .map(([at, c]) => `<li>第 ${at} 拍待补 · ${esc(c.need!)}</li>`)
    .join("");
  const none = merged.added === 0 && merged.links === 0;
  return (
    `<section class="gm-preview"><h3>预览应用</h3><p>已有节拍和关联原样保留。文字相同的拍按顺序复用。</p>` +
    `<p>应用后共 ${merged.beats.length} 拍</p><ol>${rows}</ol><p>新增 ${merged.added} 拍 · 新增 ${merged.links} 条关联</p><ul>${needs}</ul>` +
    `<p>因果说明与待补随路线保存，不改正文或设定。应用后可在事件页撤销。</p><p class="gm-error" data-gm-apply-error role="alert"></p>` +
    `<button type="button" data-gm="to-work">返回路线</button><button type="button" class="gm-primary" data-gm="apply"${none ? " disabled" : ""}>${none ? "路线已在本场景" : "应用到本场景"}</button></section>`
  );
}
