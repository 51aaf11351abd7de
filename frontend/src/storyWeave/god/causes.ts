// Checking a pulled link between two nodes of the route before a forced cause
// is asked for: each refusal has its status text and the shorter hint shown
// while the link is still being pulled.
import { esc } from "../event/markup";
import { causeProblem, type CauseLink, type Route, routeNode } from "./route";

export type PairCode = "missing" | "same" | "offroad" | "exists" | "adjacent" | "reversed" | "fixed" | "overlap" | "ok";

export type PairCheck =
  { code: "ok"; lo: number; hi: number } | { code: "exists"; link: CauseLink } | { code: Exclude<PairCode, "ok" | "exists">; text: string };

/** The hint on a node while a link is pulled over it. */
export const PULL_HINTS: Record<PairCode, string> = {
  missing: "松开取消",
  same: "拖到另一拍关联，拖到空白新建",
  offroad: "这两拍不在同一条主路",
  exists: "已有这段关联",
  adjacent: "已经直接相连",
  reversed: "顺序相反",
  fixed: "中间有固定拍",
  overlap: "与现有关联重叠",
  ok: "松手即关联",
};

const BY_TEXT: Record<string, PairCheck["code"]> = {
  不能连回同一拍: "same",
  请先选定两端的节拍: "offroad",
  两拍已经直接相连: "adjacent",
  请从较早的一拍拖向后面: "reversed",
  不能跳过固定拍: "fixed",
  不能与现有关联交叠: "overlap",
};

const beatOf = (key: string) => Number(key.split("-")[0]);

/** Checks a link pulled from node `a` to node `b`, in order; `b` null when released on no node. */
export function checkPair(route: Route, a: string | null, b: string | null): PairCheck {
  if (!a || !b) return { code: "missing", text: "拖线已取消" };
  if (a === b) return { code: "same", text: "不能连回同一拍" };
  const [na, nb] = [beatOf(a), beatOf(b)];
  if (routeNode(route, na) !== a || routeNode(route, nb) !== b) return { code: "offroad", text: "请先选定两端的节拍" };
  const link = (route.config.links ?? []).find((l) => (l.a === a && l.b === b) || (l.a === b && l.b === a));
  if (link) return { code: "exists", link };
  const problem = causeProblem(route, na, nb);
  if (problem) return { code: BY_TEXT[problem] as Exclude<PairCode, "ok" | "exists">, text: problem };
  return { code: "ok", lo: na, hi: nb };
}

export const causeLabel = (lo: number, hi: number) => `${String(lo).padStart(2, "0")} → ${String(hi).padStart(2, "0")}`;

/** The links panel: every cause by its numbers, the selected one's account and gaps. */
export function linksPanel(route: Route, selected: number | null): string {
  const links = route.config.links ?? [];
  if (links.length === 0) return "";
  const pick = links.find((l) => l.id === selected) ?? links[0];
  const rows = links
    .map((l) => `<li><button type="button" data-link="${l.id}"${l === pick ? ' aria-current="true"' : ""}>${causeLabel(l.lo, l.hi)}</button></li>`)
    .join("");
  const gaps = pick.gaps.length ? `<p>待补 · ${pick.gaps.length}</p><ul>${pick.gaps.map((g) => `<li>${esc(g)}</li>`).join("")}</ul>` : "";
  return (
    `<div class="gm-links" role="group" aria-label="关联因果"><strong>关联因果</strong><ol>${rows}</ol>` +
    `<p class="gm-story">${esc(pick.story)}</p>${gaps}` +
    `<button type="button" data-gm="unlink" data-unlink="${pick.id}">撤销关联</button><button type="button" data-gm="links-close">收起</button></div>`
  );
}
