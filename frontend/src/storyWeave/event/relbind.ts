// Binds the relation controls of the event page: a beat's or a scene's
// relation handle, the beat menu, ports, outside labels, wires, the pending
// pill and the tool row's "↗ 关联".
import type { WorkEnd } from "./book";
import { deleteOrAsk, openBeatMenu, relateFromBeat } from "./beatmenu";
import type { Core } from "./core";
import { bindRelationDrag } from "./reldrag";
import { bindRelationHover } from "./relhover";
import { openRelationForm } from "./relform";
import { openBadgeList, openBeatList, openPendingList, openPortList, openWireList, showEnd } from "./rellist";
import { otherEvents } from "./relations";
import "./relations.css";

/** Opens the form with a scene as source and the first other event as target. */
export function relateFromScene(c: Core, sceneId: string): void {
  const e = c.event();
  if (!e || !c.s.book) return;
  const other = otherEvents(c.s.book, e.id)[0];
  const scene = e.scenes.find((s) => s.id === sceneId);
  openRelationForm(c, show(c), { source: { scene: sceneId, beat: scene?.beats[0]?.id ?? null }, target: other ? { event: other.id } : undefined });
}

const show = (c: Core) => (end: WorkEnd) => showEnd(c, end);

export function bindRelations(c: Core): void {
  const swallow = bindRelationDrag(c, show(c));
  c.app.addEventListener(
    "click",
    (ev) => {
      if (swallow()) {
        ev.stopPropagation();
        ev.preventDefault();
      }
    },
    { capture: true },
  );
  const hover = bindRelationHover(c, (item) => canvasClick(c, item));
  c.canvas.addEventListener(
    "click",
    (ev) => {
      hover.pin();
      if (canvasClick(c, ev.target as HTMLElement)) ev.stopPropagation();
    },
    { capture: true },
  );
  c.q("[data-ep-pending]").addEventListener("click", () => openPendingList(c));
  c.q('[data-ep="relate"]').addEventListener("click", () => openRelationForm(c, show(c)));
}

/** Runs the relation control under `t`; answers whether there was one. */
function canvasClick(c: Core, t: HTMLElement): boolean {
  const data = (key: string) => t.closest<HTMLElement>(`[data-${key}]`)?.getAttribute(`data-${key}`) ?? null;
  const run: [string, (v: string) => void][] = [
    ["link-from", (v) => relateFromBeat(c, show(c), v)],
    ["link-scene", (v) => relateFromScene(c, v)],
    ["beat-menu", (v) => openBeatMenu(c, show(c), v)],
    ["beat-delete", (v) => deleteOrAsk(c, v)],
    ["port", (v) => openPortList(c, data("port-scene")!, v as "in" | "out")],
    ["rel-beat", (v) => openBeatList(c, v, data("rel-side") as "in" | "out")],
    ["wire", (v) => openWireList(c, v)],
    ["badge", (v) => openBadgeList(c, v)],
  ];
  for (const [key, action] of run) {
    const value = data(key);
    if (value === null) continue;
    action(value);
    return true;
  }
  return false;
}
