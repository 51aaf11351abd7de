// The event page ("事件编辑"): one event's scenes and beats on a canvas,
// edited in a working copy that is written back and handed to the weave page
// as a whole document after every edit.
import type { BeatEndpoint } from "../model/types";
import { type BookEvent, ensureDefaultScene, readSceneBook, type SceneBook, sceneOrder } from "./book";
import { drawCanvas } from "./canvas";
import { type Layout, layoutEvent, planOfSizing, resizePlan, resizeStep, wireCounts } from "./layout";
import { eventLine, locateOptions, PAGE_MARKUP, trackTitle } from "./markup";
import { moveSceneEnd, moveSceneStart } from "./scenes";
import type { ShiftPlan } from "./plan";
import { drawEventDuration } from "./eventDuration";
import { bindEditor } from "./interact";
import { undoAction } from "./undo";
import { compositionHold } from "./compose";
import { bindCamera, type Camera } from "./camera";
import { bindKeys } from "./keys";
import { bindSceneTip } from "./tip";
import { rebase, writeBook } from "./write";
import type { Core, CoreState, EditorHost, SceneEditor, ToastAction } from "./core";

export const REFUSED = "无法保存这项变更，已保留原内容。";
const TOAST_MS = 7000;

export function createSceneEditor(app: HTMLElement, host: EditorHost): SceneEditor {
  app.innerHTML = PAGE_MARKUP;
  const q = <T extends HTMLElement>(sel: string) => app.querySelector<T>(sel)!;
  const canvas = q("[data-ep-canvas]");
  const view = q("[data-ep-view]");
  const st: CoreState = { book: null, eventId: null, known: "", linking: null, marked: null, cutting: false, drag: null, layout: null, preview: null };
  const trail: string[] = [];
  const expanded = new Map<string, Set<string>>();
  const current = new Map<string, string>();
  let toastTimer: ReturnType<typeof setTimeout> | undefined;
  let camera: Camera | null = null;
  const hold = compositionHold(canvas);

  const event = () => (st.book && st.eventId ? (st.book.events.get(st.eventId) ?? null) : null);
  const openSet = (id: string) => expanded.get(id) ?? expanded.set(id, new Set()).get(id)!;
  const viewport = () => Math.max(0, view.clientWidth || app.clientWidth || 1200);

  function toast(text: string, actions: readonly ToastAction[] = []): void {
    const el = q("[data-ep-toast]");
    el.textContent = text;
    for (const a of actions) {
      const button = el.appendChild(document.createElement("button"));
      button.type = "button";
      button.textContent = a.label;
      button.onclick = () => {
        el.hidden = true;
        a.run();
      };
    }
    el.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => (el.hidden = true), TOAST_MS);
  }

  /** After a reload: the open event is shown again, or the page leaves when it is gone. */
  function settle(): void {
    if (st.eventId && !st.book!.events.has(st.eventId)) leave();
    else if (st.eventId) render();
  }

  function reload(): void {
    const doc = host.read();
    st.known = JSON.stringify(doc);
    st.book = readSceneBook(doc);
  }

  /** Writes the working copy and hands it over; refused, the copy is rebuilt from the weave. */
  function publish(field?: HTMLElement): boolean {
    const e = event();
    if (!st.book || !e) return false;
    const ends = new Map<string, BeatEndpoint>();
    const doc = writeBook(st.book, host.read(), host.allocate, e.id, ends);
    if (JSON.stringify(doc) === st.known) return true;
    if (!host.apply(doc, field)) {
      reload();
      render();
      toast(REFUSED);
      return false;
    }
    rebase(st.book, doc, ends);
    st.known = JSON.stringify(host.read());
    return true;
  }

  /** Runs an edit; a refusal text is shown and nothing is published. */
  function edit(change: (e: BookEvent, b: SceneBook) => string | null | void, done?: string): boolean {
    const e = event();
    if (!st.book || !e) return false;
    // A link edit may touch other events (their entries and scenes), so the whole copy is kept.
    const before = structuredClone(st.book.events);
    const xlinks = structuredClone(st.book.xlinks);
    const refused = change(e, st.book);
    if (typeof refused === "string") {
      st.book.events = before;
      st.book.xlinks = xlinks;
      toast(refused);
      render();
      return false;
    }
    const published = publish();
    if (published && done) toast(done, [undoAction({ host })]);
    render();
    return published;
  }

  function render(): void {
    const e = event();
    if (!st.book || !e) return;
    if (hold.defer("render")) return;
    ensureDefaultScene(e, host.allocate);
    const scenes = sceneOrder(e);
    if (!current.get(e.id) || !scenes.some((s) => s.id === current.get(e.id))) current.set(e.id, scenes[0]?.id ?? "");
    q("[data-ep-title]").textContent = e.title;
    q("[data-ep-track]").textContent = trackTitle(st.book, e);
    const pending = q("[data-ep-pending]");
    pending.hidden = e.inbox.length === 0;
    pending.textContent = `待分配 ${e.inbox.length}`;
    q("[data-ep-line]").textContent = eventLine(e);
    const open = openSet(e.id);
    const collapse = q<HTMLButtonElement>('[data-ep="collapse"]');
    collapse.hidden = open.size === 0;
    collapse.textContent = `收起全部 ${open.size}`;
    q<HTMLSelectElement>('[data-ep="locate"]').innerHTML = locateOptions(e, current.get(e.id) ?? null);
    q<HTMLButtonElement>('[data-ep="god"]').disabled = !current.get(e.id);
    q<HTMLButtonElement>('[data-ep="cut"]').setAttribute("aria-pressed", String(st.cutting));
    drawEventDuration(core, e);
    st.layout = drawCanvas(
      canvas,
      st.book,
      e,
      { viewport: viewport(), expanded: open, plan: planOfSizing(e.sizing), wires: wireCounts(e), ...planPreview(st.preview) },
      { expanded: open, current: current.get(e.id) ?? null, linking: st.linking, marked: st.marked },
    );
    camera?.update(e.id);
    refreshUndo();
  }

  function refreshUndo(): void {
    const mine = { undo: q<HTMLButtonElement>('[data-ep="undo"]'), redo: q<HTMLButtonElement>('[data-ep="redo"]') };
    const theirs = host.historyButtons();
    for (const k of ["undo", "redo"] as const) {
      mine[k].disabled = theirs[k].disabled;
      mine[k].title = theirs[k].title;
    }
  }

  function show(id: string | null): void {
    st.eventId = id;
    app.hidden = id === null;
    if (id === null) canvas.innerHTML = "";
    host.visible(id !== null);
    if (id !== null) render();
  }

  function leave(): void {
    trail.length = 0;
    st.linking = null;
    show(null);
  }

  const editor: SceneEditor = {
    get known() {
      return st.known;
    },
    open(id, sceneId, beatId) {
      // The weave may have changed since the working copy was read.
      if (!st.book || JSON.stringify(host.read()) !== st.known) reload();
      if (!st.book!.events.has(id)) return;
      if (st.eventId && st.eventId !== id) trail.push(st.eventId);
      st.eventId = id;
      const e = event()!;
      st.marked = null;
      // A lone scene opens with its beats shown.
      if (!expanded.has(id) && e.scenes.length <= 1) {
        ensureDefaultScene(e, host.allocate);
        openSet(id).add(e.scenes[0].id);
      }
      if (sceneId) {
        openSet(id).add(sceneId);
        current.set(id, sceneId);
        const scene = e.scenes.find((s) => s.id === sceneId);
        st.marked = scene?.beats.find((b) => b.storedBeat === beatId)?.id ?? null;
      }
      show(id);
    },
    refresh() {
      if (hold.defer("refresh")) return;
      reload();
      settle();
    },
    refreshUndo,
    route() {
      const e = event();
      const sceneId = e ? current.get(e.id) : undefined;
      if (!e || !sceneId || !host.route) return;
      const stored = host.read().facts.find((f) => f.id === sceneId) ?? null;
      host.route(e, sceneId, stored);
    },
    back() {
      if (!st.eventId) return false;
      const previous = trail.pop();
      if (previous && st.book?.events.has(previous)) {
        st.eventId = previous;
        show(previous);
      } else leave();
      return true;
    },
    active: () => st.eventId !== null,
    applied(sceneId) {
      reload();
      const e = event();
      if (e) {
        openSet(e.id).add(sceneId);
        current.set(e.id, sceneId);
      }
      render();
      toast("节拍已应用到本场景", [undoAction({ host })]);
    },
    // `linking` is the beat a relation is being dragged from.
    busy: () => st.drag !== null || st.linking !== null || app.querySelector("[data-ep-impact]") !== null,
    previewEdge(sceneId, side, dx) {
      const e = event();
      if (!e || !st.layout) return null;
      st.drag = { scene: sceneId, side, x0: 0, pointer: 0, layout: st.layout };
      const next = previewLayout(dx);
      st.drag = null;
      return next;
    },
  };

  /** The event with the dragged edge moved by dx pixels, laid out; null when the move is refused. */
  function previewLayout(dx: number): Layout | null {
    const e = event();
    if (!e || !st.drag) return null;
    const scene = e.scenes.find((s) => s.id === st.drag!.scene)!;
    const piece = st.drag.layout.byKey.get(scene.id)!;
    const step = resizeStep(scene, e);
    const pixels = Math.min(32, Math.max(1, (piece.w * step) / Math.max(1, scene.end - scene.start || step)));
    const steps = Math.round(dx / pixels);
    // Only times move in a preview: the scenes are copied, their beats shared.
    const trial = { ...e, scenes: e.scenes.map((s) => ({ ...s })) };
    const refused =
      st.drag.side === "end"
        ? moveSceneEnd(trial, scene.id, Math.max(scene.start + (scene.start === scene.end ? 0 : step), scene.end + steps * step))
        : moveSceneStart(trial, scene.id, scene.start + steps * step, step);
    if (refused) return null;
    const preview = new Map(trial.scenes.map((s) => [s.id, { start: s.start, end: s.end }]));
    const input = { viewport: viewport(), expanded: openSet(e.id), wires: wireCounts(e), preview, previewEnd: trial.end };
    const fresh = layoutEvent(e, { ...input, plan: null });
    // A start dragged left grows the bar as an end dragged right does.
    const grow = (st.drag.side === "end" ? steps : -steps) * pixels;
    const plan = resizePlan(st.drag.layout, fresh, scene.id, st.drag.side, grow, pixels / step);
    return layoutEvent(e, { ...input, plan });
  }

  function planPreview(plan: ShiftPlan | null) {
    if (!plan || plan.event !== st.eventId) return {};
    return { preview: new Map(plan.scenes.map((s) => [s.id, s])), previewEnd: plan.end };
  }

  const core: Core = {
    app,
    canvas,
    host,
    editor,
    s: st,
    current,
    q,
    event,
    openSet,
    toast,
    publish,
    edit,
    render,
    leave,
    previewLayout,
    zoom: () => camera?.scale() ?? 1,
  };
  bindEditor(core);
  hold.bind({ reload, settle, render, publish, event: () => st.book?.events ?? null });
  camera = bindCamera(core);
  bindKeys(core, bindSceneTip(core).hide);
  return editor;
}
