// Relation lists: the links behind a wire, a port, a beat's outside label or
// the pending pill, each with its two ends (a click jumps there) and the
// actions "⠿ 拖至场景", "分配节拍"/"重分配", "移回待分配" and "解除".
import { type BookEvent, linksOf, type SceneBook, sceneOfBeat, type WorkEnd, type WorkLink } from "./book";
import type { Core } from "./core";
import { undoAction } from "./undo";
import { esc } from "./markup";
import { openRelationForm } from "./relform";
import { badgeLinks } from "./relwires";
import { endLabel, findLink, listTitle, outsideLabel, pendingLinks, placeOf, REL_TEXTS, unassign, unlink, wireLabel } from "./relations";

export interface ListSpec {
  label: string;
  ids: string[];
  /** The beat every link shares, not repeated in each row. */
  shared?: string | null;
}

/** Jumps to a link end: its scene expanded and the beat marked, or the entry's list. */
export function showEnd(c: Core, end: WorkEnd): void {
  const book = c.s.book;
  const p = book ? placeOf(book, end) : null;
  if (!p) return;
  if (!p.scene) {
    if (end.event !== c.s.eventId) c.editor.open(end.event);
    return openPendingList(c);
  }
  if (end.event !== c.s.eventId) return c.editor.open(end.event, p.scene.id, p.beat.storedBeat);
  c.openSet(end.event).add(p.scene.id);
  c.current.set(end.event, p.scene.id);
  c.s.marked = end.beat;
  c.q("[data-ep-pop]").hidden = true;
  c.render();
}

const show = (c: Core) => (end: WorkEnd) => showEnd(c, end);

function endButton(book: SceneBook, link: WorkLink, side: "from" | "to"): string {
  const { place, text } = endLabel(book, link[side]);
  return (
    `<button type="button" class="ep-rel-end" data-rel-end="${side}" data-link="${esc(link.id)}">` +
    `<span class="ep-rel-side">${side === "from" ? "从" : "至"}</span> <span>${esc(place)}</span><small>${esc(text)}</small></button>`
  );
}

function actions(book: SceneBook, event: BookEvent, link: WorkLink): string {
  const cross = link.from.event !== link.to.event;
  const pending = !placeOf(book, link.to)?.scene;
  const id = esc(link.id);
  return (
    (cross && link.to.event === event.id ? `<button type="button" class="ep-rel-drag" data-rel-drag="${id}">⠿ 拖至场景</button>` : "") +
    `<button type="button" data-rel-assign="${id}">${pending ? "分配节拍" : "重分配"}</button>` +
    (cross && !pending ? `<button type="button" data-rel-unassign="${id}">移回待分配</button>` : "") +
    `<button type="button" data-rel-unlink="${id}">解除</button>`
  );
}

/** Shows a list of links; rows that no longer exist are dropped, an empty list closes. */
export function openRelationList(c: Core, ask: ListSpec): void {
  const e = c.event();
  const book = c.s.book;
  if (!e || !book) return;
  const links = ask.ids.map((id) => findLink(book, id)?.link).filter((l): l is WorkLink => !!l);
  const pop = c.q("[data-ep-pop]");
  if (links.length === 0) {
    pop.hidden = true;
    return;
  }
  const title = listTitle(ask.label, links.length);
  const rows = links.map((l) => {
    const ends = (["from", "to"] as const).filter((side) => l[side].beat !== ask.shared).map((side) => endButton(book, l, side));
    return `<li data-rel-item="${esc(l.id)}">${ends.join("")}<span class="ep-rel-actions">${actions(book, e, l)}</span></li>`;
  });
  pop.innerHTML =
    `<div class="ep-info ep-rel-list" data-rel-list role="dialog" aria-label="${esc(title)}"><h3>${esc(title)}</h3><ul>${rows.join("")}</ul>` +
    `<button type="button" data-ep="close-pop">关闭</button></div>`;
  pop.hidden = false;
  pop.onclick = (ev) => listClick(c, ask, ev.target as HTMLElement);
}

function listClick(c: Core, ask: ListSpec, t: HTMLElement): void {
  const book = c.s.book!;
  const data = (key: string) => t.closest<HTMLElement>(`[data-${key}]`)?.getAttribute(`data-${key}`) ?? null;
  const end = data("rel-end") as "from" | "to" | null;
  if (end) {
    const link = findLink(book, data("link")!)?.link;
    if (link) showEnd(c, link[end]);
    return;
  }
  const assign = data("rel-assign");
  if (assign) {
    openRelationForm(c, show(c), { link: assign });
    return;
  }
  const back = data("rel-unassign");
  const cut = data("rel-unlink");
  if (!back && !cut) return;
  const ok = c.edit((_e, bk) => (back ? unassign(bk, back, c.host.allocate) : unlink(bk, cut!) ? null : ""));
  if (!ok) return;
  c.toast(back ? REL_TEXTS.unassigned : REL_TEXTS.unlinked, [undoAction(c)]);
  openRelationList(c, ask);
}

/** "待分配 · 空节拍": the links waiting at the open event's entry. */
export function openPendingList(c: Core): void {
  const e = c.event();
  if (!e || !c.s.book) return;
  openRelationList(c, { label: REL_TEXTS.pendingChoice, ids: pendingLinks(c.s.book, e).map((l) => l.id) });
}

/** The links between the two scenes of a wire. */
export function openWireList(c: Core, linkId: string): void {
  const e = c.event();
  const book = c.s.book;
  const link = book ? findLink(book, linkId)?.link : null;
  if (!e || !book || !link) return;
  const pair = (l: WorkLink) => [sceneOfBeat(e, l.from.beat)?.id, sceneOfBeat(e, l.to.beat)?.id].join("→");
  const ids = linksOf(book, e)
    .filter((l) => pair(l) === pair(link))
    .map((l) => l.id);
  openRelationList(c, { label: wireLabel(book, link), ids });
}

/** A closed scene's port: its arrivals from or departures to other events. */
export function openPortList(c: Core, sceneId: string, side: "in" | "out"): void {
  const e = c.event();
  const book = c.s.book;
  const scene = e?.scenes.find((s) => s.id === sceneId);
  if (!e || !book || !scene) return;
  const beats = new Set(scene.beats.map((b) => b.id));
  const ids = book.xlinks
    .filter((l) => (side === "in" ? l.to.event === e.id && beats.has(l.to.beat) : l.from.event === e.id && beats.has(l.from.beat)))
    .map((l) => l.id);
  openRelationList(c, { label: side === "in" ? "跨事件接入" : "跨事件接出", ids });
}

/** A beat's own outside label: every link shares that beat. */
export function openBeatList(c: Core, beat: string, side: "in" | "out"): void {
  const e = c.event();
  const book = c.s.book;
  if (!e || !book) return;
  const links = book.xlinks.filter((l) => (side === "in" ? l.to.beat === beat && l.to.event === e.id : l.from.beat === beat && l.from.event === e.id));
  const others = links.map((l) => book.events.get(side === "in" ? l.from.event : l.to.event)?.title ?? "");
  openRelationList(c, { label: outsideLabel(side, others, true), ids: links.map((l) => l.id), shared: beat });
}

/** A summary wire's count badge: the links between its two closed scenes. */
export function openBadgeList(c: Core, key: string): void {
  const e = c.event();
  const book = c.s.book;
  if (!e || !book) return;
  const [a, b] = key.split("|").map((id) => e.scenes.find((s) => s.id === id)?.name ?? "");
  openRelationList(c, { label: `${a} → ${b}`, ids: badgeLinks(book, e, key).map((l) => l.id) });
}
