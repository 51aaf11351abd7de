// The relation form: "建立节拍关联" from a beat of the open event to a beat of
// any event, "选择外部落点" when the target must lie outside it, and
// "分配节拍" / "重分配节拍" when an existing link's arriving end is moved.
import { sceneOfBeat, sceneOrder, type WorkEnd } from "./book";
import { addBeat } from "./beats";
import type { Core } from "./core";
import { undoAction } from "./undo";
import { esc } from "./markup";
import { beatChoice, findLink, otherEvents, placeOf, reassign, relate, REL_TEXTS, sceneChoices, type Target } from "./relations";

export interface FormSpec {
  /** An outside target only ("选择外部落点"). */
  outside?: boolean;
  source?: { scene: string; beat?: string | null };
  target?: { event: string; scene?: string | null };
  /** The link whose arriving end is edited. */
  link?: string;
}

/** Jumps to a link end ("查看落点"). */
export type ShowEnd = (end: WorkEnd) => void;

const NEW = "+new";

interface State {
  sourceScene: string;
  sourceBeat: string;
  event: string;
  scene: string;
  beat: string;
  fixed: string | null;
}

const option = (value: string, label: string, chosen: string) => `<option value="${esc(value)}"${value === chosen ? " selected" : ""}>${esc(label)}</option>`;
const pick = (choices: readonly { value: string }[], wanted: string | undefined) =>
  choices.some((o) => o.value === wanted) ? wanted! : (choices[0]?.value ?? "");

/** Opens the form; answers false (with the refusal toasted) when it cannot be used. */
export function openRelationForm(c: Core, show: ShowEnd, ask: FormSpec = {}): boolean {
  const e = c.event();
  const book = c.s.book;
  if (!e || !book) return false;
  const found = ask.link ? findLink(book, ask.link) : null;
  const sourceEvent = found ? found.link.from.event : e.id;
  if (ask.outside && otherEvents(book, sourceEvent).length === 0) {
    c.toast(REL_TEXTS.noOther);
    return false;
  }
  const st = initial(c, ask, found?.link.from ?? null, found?.link.to ?? null);
  const pop = c.q("[data-ep-pop]");
  pop.onclick = null;
  const draw = () => {
    settle(c, st, ask, sourceEvent);
    pop.innerHTML = markup(c, st, ask, sourceEvent);
    pop.hidden = false;
    const form = pop.querySelector("form")!;
    form.addEventListener("change", (ev) => {
      const field = (ev.target as HTMLElement).dataset.r as keyof State | undefined;
      if (!field) return;
      st[field] = (ev.target as HTMLSelectElement).value;
      draw();
    });
    form.addEventListener("submit", (ev) => {
      ev.preventDefault();
      const refused = submit(c, st, ask, show);
      if (refused) {
        pop.hidden = false;
        form.querySelector("[data-rel-error]")!.textContent = refused;
      }
    });
  };
  draw();
  return true;
}

function initial(c: Core, ask: FormSpec, from: WorkEnd | null, to: WorkEnd | null): State {
  const e = c.event()!;
  const book = c.s.book!;
  const st: State = { sourceScene: "", sourceBeat: "", event: e.id, scene: "", beat: "", fixed: null };
  if (from) {
    const p = placeOf(book, from);
    st.fixed = p?.scene ? `来源 · ${p.scene.name} · 第 ${p.index + 1} 拍` : "";
    st.sourceBeat = from.beat;
    const target = to ? placeOf(book, to) : null;
    st.event = to?.event ?? e.id;
    st.scene = target?.scene?.id ?? "";
    st.beat = to?.beat ?? "";
    return st;
  }
  st.sourceScene = ask.source?.scene ?? c.current.get(e.id) ?? sceneOrder(e)[0]?.id ?? "";
  st.sourceBeat = ask.source?.beat ?? "";
  const first = otherEvents(book, e.id)[0]?.id;
  st.event = ask.target?.event ?? (ask.outside ? first! : e.id);
  st.scene = ask.target?.scene ?? "";
  return st;
}

/** Keeps every choice among what the others allow. */
function settle(c: Core, st: State, ask: FormSpec, sourceEvent: string): void {
  const book = c.s.book!;
  if (!ask.link) {
    const e = book.events.get(sourceEvent)!;
    st.sourceScene = pick(
      sceneOrder(e).map((s) => ({ value: s.id })),
      st.sourceScene,
    );
    const beats = e.scenes.find((s) => s.id === st.sourceScene)?.beats ?? [];
    st.sourceBeat = pick([...beats.map((b) => ({ value: b.id })), { value: NEW }], st.sourceBeat);
  }
  const events = ask.outside ? otherEvents(book, sourceEvent) : [...book.events.values()];
  st.event = pick(
    events.map((x) => ({ value: x.id })),
    st.event,
  );
  st.scene = pick(sceneChoices(book, sourceEvent, st.event, !!ask.link), st.scene);
  st.beat = pick(targetBeats(c, st), st.beat);
}

function targetBeats(c: Core, st: State): { value: string; label: string }[] {
  const scene = c.s.book!.events.get(st.event)?.scenes.find((s) => s.id === st.scene);
  if (!scene) return [];
  const beats = scene.beats.map((b, i) => ({ value: b.id, label: beatChoice(i, b.text) })).filter((b) => b.value !== st.sourceBeat);
  return [...beats, { value: NEW, label: REL_TEXTS.newBeat }];
}

function title(c: Core, ask: FormSpec): string {
  if (ask.link) {
    const link = findLink(c.s.book!, ask.link)?.link;
    return link && placeOf(c.s.book!, link.to)?.scene ? "重分配节拍" : "分配节拍";
  }
  return ask.outside ? "选择外部落点" : "建立节拍关联";
}

function markup(c: Core, st: State, ask: FormSpec, sourceEvent: string): string {
  const book = c.s.book!;
  const e = book.events.get(sourceEvent)!;
  const sourceScene = e.scenes.find((s) => s.id === st.sourceScene);
  const source =
    st.fixed !== null
      ? `<p class="ep-rel-fixed">${esc(st.fixed)}</p>`
      : `<label>从场景<select data-r="sourceScene">${sceneOrder(e)
          .map((s) => option(s.id, s.name, st.sourceScene))
          .join("")}</select></label>` +
        `<label>来源节拍<select data-r="sourceBeat">${(sourceScene?.beats ?? []).map((b, i) => option(b.id, beatChoice(i, b.text), st.sourceBeat)).join("")}${option(NEW, REL_TEXTS.newBeat, st.sourceBeat)}</select></label>`;
  const events = ask.outside ? otherEvents(book, sourceEvent) : [...book.events.values()];
  const scenes = sceneChoices(book, sourceEvent, st.event, !!ask.link);
  const pending = st.scene === "";
  const beats = pending
    ? ""
    : `<label>目标节拍<select data-r="beat">${targetBeats(c, st)
        .map((b) => option(b.value, b.label, st.beat))
        .join("")}</select></label>`;
  const noScenes = sceneOrder(e).length === 0 && !ask.link;
  return (
    `<form class="ep-info ep-rel-form" data-rel-form aria-label="${esc(title(c, ask))}"><h3>${esc(title(c, ask))}</h3>${source}` +
    `<label>目标事件<select data-r="event">${events.map((x) => option(x.id, x.title, st.event)).join("")}</select></label>` +
    `<label>至场景<select data-r="scene">${scenes.map((s) => option(s.value, s.label, st.scene)).join("")}</select></label>${beats}` +
    `<p class="ep-hint" data-rel-help>${pending ? REL_TEXTS.pendingHelp : REL_TEXTS.beatHelp}</p>` +
    `<p class="ep-error" data-rel-error role="alert">${noScenes ? REL_TEXTS.noScenes : ""}</p>` +
    `<button type="button" data-ep="close-pop">取消</button><button type="submit">${ask.link ? "保存分配" : "建立关联"}</button></form>`
  );
}

/** Makes the link (or moves its end); answers the refusal shown in the form. */
function submit(c: Core, st: State, ask: FormSpec, show: ShowEnd): string | null {
  const book = c.s.book!;
  const sourceEvent = ask.link ? findLink(book, ask.link)?.link.from.event : c.event()?.id;
  if (!sourceEvent) return null;
  if (!ask.link && !st.sourceScene) return REL_TEXTS.noScenes;
  const target: Target = { event: st.event, scene: st.scene === "" ? null : st.scene, beat: st.beat === NEW || st.beat === "" ? null : st.beat };
  let refused: string | null = null;
  let done = "";
  let to: WorkEnd | null = null;
  const kept = c.edit((_e, bk) => {
    let r;
    if (ask.link) r = reassign(bk, ask.link, target, c.host.allocate);
    else {
      const source = bk.events.get(sourceEvent)!;
      const beat = st.sourceBeat === NEW ? addBeat(source, st.sourceScene, c.host.allocate)?.id : st.sourceBeat;
      if (!beat || !sceneOfBeat(source, beat)) return (refused = REL_TEXTS.noScenes);
      r = relate(bk, { event: sourceEvent, beat }, target, c.host.allocate);
      if ("to" in r) to = r.to;
    }
    if ("refused" in r) return (refused = r.refused);
    done = r.done;
    if (ask.link) to = findLink(bk, ask.link)!.link.to;
    return null;
  });
  if (refused) return refused;
  c.q("[data-ep-pop]").hidden = true;
  if (kept) landedToast(c, done, to, show);
  return null;
}

/** The toast after a link was made or moved: "查看落点" and "撤销". */
export function landedToast(c: Core, done: string, to: WorkEnd | null, show: ShowEnd): void {
  c.toast(done, [{ label: "查看落点", run: () => to && show(to) }, undoAction(c)]);
}
