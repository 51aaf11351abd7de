// Dragging a relation: from a beat's handle onto another beat (linked at
// once), onto a scene (the form with that scene) or onto empty canvas or the
// outside strip (the outside form); from a list's "⠿ 拖至场景" onto a scene
// or one of its beats (the link re-assigned there). Leaving the canvas cancels.
import { sceneOfBeat } from "./book";
import { BEAT_TEXTS, linkBeats } from "./beats";
import type { Core } from "./core";
import { landedToast, openRelationForm, type ShowEnd } from "./relform";
import { findLink, linked, reassign } from "./relations";

const DRAG_START = 6;
export const DRAG_TEXTS = {
  outside: "拖到画布空白处选择外部事件",
  leave: "移出画布 · 松开取消",
  twice: "两拍已有此方向的关联",
} as const;

interface Press {
  kind: "beat" | "assign";
  id: string;
  x0: number;
  y0: number;
  pointer: number;
  moving: boolean;
}

type Drop = { beat: string } | { scene: string } | { outside: true } | null;

/** What lies under the pointer: a beat of the open event, a scene, empty canvas, or nothing (off the canvas). */
function dropAt(c: Core, x: number, y: number): Drop {
  const view = c.q("[data-ep-view]");
  const box = view.getBoundingClientRect();
  if (x < box.left || x > box.right || y < box.top || y > box.bottom) return null;
  const el = document.elementFromPoint?.(x, y) as HTMLElement | null;
  const beat = el?.closest<HTMLElement>("[data-beat-row]")?.dataset.beatRow;
  if (beat) return { beat };
  const scene = el?.closest<HTMLElement>("[data-scene]")?.dataset.scene ?? el?.closest<HTMLElement>("[data-beats]")?.dataset.beats;
  return scene ? { scene } : { outside: true };
}

/** The refusal of linking `from` to a beat, or null. */
function refusal(c: Core, from: string, to: string): string | null {
  if (from === to) return BEAT_TEXTS.same;
  const e = c.event()!;
  return linked(c.s.book!, { event: e.id, beat: from }, to) ? DRAG_TEXTS.twice : null;
}

function tipFor(c: Core, p: Press, drop: Drop): string {
  if (!drop) return DRAG_TEXTS.leave;
  if (p.kind === "beat" && "beat" in drop) return refusal(c, p.id, drop.beat) ?? "";
  return p.kind === "beat" && "outside" in drop ? DRAG_TEXTS.outside : "";
}

function linkDropped(c: Core, show: ShowEnd, from: string, to: string): void {
  const refused = refusal(c, from, to);
  if (refused) return c.toast(refused);
  const e = c.event()!;
  const scene = sceneOfBeat(e, to);
  if (!scene) return;
  const end = { event: e.id, beat: to };
  if (c.edit((ev, bk) => linkBeats(bk, { event: ev.id, beat: from }, end, c.host.allocate)))
    landedToast(c, `已连接到「${scene.name}」第 ${scene.beats.findIndex((b) => b.id === to) + 1} 拍`, end, show);
}

function assignDropped(c: Core, show: ShowEnd, id: string, drop: Drop): void {
  const e = c.event()!;
  if (!drop || "outside" in drop) return;
  const scene = "scene" in drop ? drop.scene : sceneOfBeat(e, drop.beat)?.id;
  if (!scene) return;
  let done = "";
  const kept = c.edit((_e, bk) => {
    const r = reassign(bk, id, { event: e.id, scene, beat: "beat" in drop ? drop.beat : null }, c.host.allocate);
    if ("refused" in r) return r.refused;
    done = r.done;
  });
  if (kept) landedToast(c, done, findLink(c.s.book!, id)?.link.to ?? null, show);
}

function finish(c: Core, show: ShowEnd, p: Press, drop: Drop): void {
  if (p.kind === "assign") return assignDropped(c, show, p.id, drop);
  if (!drop) return;
  if ("beat" in drop) return linkDropped(c, show, p.id, drop.beat);
  const scene = sceneOfBeat(c.event()!, p.id);
  if (!scene) return;
  const source = { scene: scene.id, beat: p.id };
  if ("scene" in drop) openRelationForm(c, show, { source, target: { event: c.s.eventId!, scene: drop.scene } });
  else openRelationForm(c, show, { source, outside: true });
}

/** The wire being drawn: out of the handle sideways, then down or up to the pointer, in canvas units. */
function drawPreview(canvas: HTMLElement, svg: SVGSVGElement, p: Press, ev: PointerEvent): void {
  const box = canvas.getBoundingClientRect();
  const scale = canvas.offsetWidth > 0 && box.width > 0 ? box.width / canvas.offsetWidth : 1;
  const at = (x: number, y: number) => [(x - box.left) / scale, (y - box.top) / scale];
  const [x1, y1] = at(p.x0, p.y0);
  const [x2, y2] = at(ev.clientX, ev.clientY);
  const mid = x1 + Math.max(12, (x2 - x1) / 2);
  svg.setAttribute("width", String(canvas.offsetWidth));
  svg.setAttribute("height", String(canvas.offsetHeight));
  svg.innerHTML = `<path class="ep-wire is-preview" d="M${x1} ${y1}H${mid}V${y2}H${x2}"/>`;
}

/** Binds relation drags; answers whether the click that ends a drag must be swallowed. */
export function bindRelationDrag(c: Core, show: ShowEnd): () => boolean {
  let press: Press | null = null;
  let swallow = false;
  const strip = document.createElement("div");
  strip.className = "ep-rel-outside";
  strip.textContent = DRAG_TEXTS.outside;
  const preview = document.createElementNS("http://www.w3.org/2000/svg", "svg");
  preview.setAttribute("class", "ep-rel-preview");
  preview.setAttribute("aria-hidden", "true");
  const end = () => {
    press = null;
    c.s.linking = null;
    c.canvas.querySelector(".ep-beat.is-linking")?.classList.remove("is-linking");
    strip.remove();
    preview.remove();
    c.q("[data-ep-tip]").textContent = "";
  };
  c.app.addEventListener("pointerdown", (ev) => {
    swallow = false;
    const t = ev.target as HTMLElement;
    const beat = t.closest<HTMLElement>("[data-link-from]")?.dataset.linkFrom;
    const assign = t.closest<HTMLElement>("[data-rel-drag]")?.dataset.relDrag;
    if (!beat && !assign) return;
    press = { kind: beat ? "beat" : "assign", id: (beat ?? assign)!, x0: ev.clientX, y0: ev.clientY, pointer: ev.pointerId, moving: false };
  });
  c.app.addEventListener("pointermove", (ev) => {
    if (!press || ev.pointerId !== press.pointer) return;
    if (!press.moving && Math.hypot(ev.clientX - press.x0, ev.clientY - press.y0) < DRAG_START) return;
    if (!press.moving) {
      press.moving = true;
      c.app.setPointerCapture?.(ev.pointerId);
      if (press.kind === "beat") c.q("[data-ep-view]").append(strip);
      if (press.kind === "beat") {
        c.canvas.append(preview);
        c.s.linking = press.id;
        const id = press.id;
        [...c.canvas.querySelectorAll<HTMLElement>("[data-beat-row]")].find((row) => row.dataset.beatRow === id)?.classList.add("is-linking");
      }
    }
    if (press.kind === "beat") drawPreview(c.canvas, preview, press, ev);
    c.q("[data-ep-tip]").textContent = tipFor(c, press, dropAt(c, ev.clientX, ev.clientY));
  });
  c.app.addEventListener("pointerup", (ev) => {
    if (!press || ev.pointerId !== press.pointer) return;
    const p = press;
    end();
    if (!p.moving) return;
    swallow = true;
    finish(c, show, p, dropAt(c, ev.clientX, ev.clientY));
  });
  c.app.addEventListener("pointercancel", end);
  c.app.addEventListener("lostpointercapture", () => press?.moving && end());
  c.app.addEventListener("keydown", (ev) => ev.key === "Escape" && press && end());
  return () => {
    const was = swallow;
    swallow = false;
    return was;
  };
}
