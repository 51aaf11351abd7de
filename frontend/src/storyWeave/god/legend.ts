// The map's legend: only the marks the map shows at the moment.
import type { Ghost } from "./ghosts";
import { bypassed, nextOpen, type Route } from "./route";

const LEGEND: Record<string, string> = { 固定拍: "fixed", 主路: "road", 可选: "open", 可改选: "alt", 旧路: "old", 待补铺垫: "need" };

/** Legend entries for what the map shows now. */
export function legendItems(route: Route, ghosts: readonly Ghost[]): string[] {
  const chosen = Object.values(route.chosen);
  const out = ["固定拍"];
  if (chosen.length) out.push("主路");
  if (nextOpen(route) !== null) out.push("可选");
  if (Object.keys(route.chosen).some((n) => (route.frames[n]?.items.length ?? 0) > 1)) out.push("可改选");
  if (ghosts.length || bypassed(route.config).size) out.push("旧路");
  if (chosen.some((c) => c.need)) out.push("待补铺垫");
  return out;
}

export const legendMarkup = (route: Route, ghosts: readonly Ghost[]) =>
  `<ul class="gm-legend" aria-label="图例">${legendItems(route, ghosts)
    .map((t) => `<li class="gm-key is-${LEGEND[t]}">${t}</li>`)
    .join("")}</ul>`;
