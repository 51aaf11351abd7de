// The page shell: the in-memory model, the zones, the feedback line, the
// selection and the road from an edit to a published document text.
import { documentRecord, loadDocument } from "../model/document";
import { newId } from "../model/ids";
import { findSceneClash, storedScenes } from "../model/overlap";
import type { Document, IdKind, Part, WorkingFact } from "../model/types";
import { checkPageDocument } from "./check";
import { SETTLE_MS } from "../gestures/clicks";
import type { PendingSource, SelectOptions, Selection, ViewKeeper, WeaveModel, Zone, ZoneName } from "./context";

export type SaveStatus = "saving" | "saved" | "error" | "conflict";

const SAVE_LABELS: Record<SaveStatus, string> = { saving: "保存中…", saved: "已保存", error: "保存失败", conflict: "保存冲突" };

export function initialModel(): WeaveModel {
  return {
    tracks: [],
    events: new Map(),
    parts: [],
    axisRange: null,
    timeFolds: [],
    beatLinks: [],
    view: { factZoom: 0, worldView: null, readMode: "chapters", readScale: 1, readZoom: 0, readPartSizing: {}, selection: null, editor: null },
    flags: {
      pictures: true,
      materials: false,
      materialsLinks: [],
      aiEnabled: true,
      planAvailable: false,
      unitWord: "章",
      rowPreference: "auto",
      shortcuts: { undo: "", redo: "", deleteStorySegment: "", editPlanDirection: "", toggleStorySelection: "Shift+Space" },
    },
  };
}

/** Whether the text's scenes clash; answers the clash for the message. */
export function textClash(text: string) {
  const parsed = JSON.parse(text) as { facts: Record<string, unknown>[] };
  return findSceneClash(storedScenes(parsed.facts));
}

export class Shell {
  readonly model: WeaveModel = initialModel();
  readonly zones = new Map<ZoneName, Zone>();
  bookId: string | null = null;
  clientVersion = 0;
  publishedVersion = 0;
  committedText = "";
  composing = false;
  dragging = false;
  /** Set when a snapshot handed an open inline box's value to the host. */
  private inlineHanded = false;
  private pending = new Map<string, PendingSource>();
  private dragHold: { events?: Map<string, WorkingFact>; parts?: Part[] } | null = null;
  private publishQueued = false;
  private publishText: string | undefined;
  normalise: (document: Document) => Document = (d) => d;
  /** Handlers of the keys the host routes here besides undo and redo. */
  readonly hostActions = new Map<string, () => boolean>();
  /** The Control key as the host sees it (the world zone's hover). */
  worldControl: (pressed: boolean | null) => void = () => undefined;
  /** Listeners told of every selection after the zones painted it. */
  /** Parts of the view the history keeps beside the axes (the timeline's child, a focused field). */
  readonly viewKeepers: ViewKeeper[] = [];
  readonly selectListeners: ((selection: Selection | null, options: SelectOptions) => void)[] = [];
  onDragEnd: (() => void) | null = null;
  /** The screenplay view of the init, for a screenplay draft's weave. */
  script: unknown = undefined;
  /** Tools that take host messages the frame itself does not handle (the route planner's relay). */
  readonly hostMessageListeners: ((message: Record<string, unknown>) => void)[] = [];
  /** The route planner's draft: flushed before the host leaves, asked about before unloading. */
  plan: { flush(): Promise<void>; pending(): boolean } = { flush: () => Promise.resolve(), pending: () => false };

  constructor(
    private readonly root: ParentNode,
    readonly sessionId: string,
    private readonly post: (message: Record<string, unknown>) => void,
  ) {}

  get episodes(): boolean {
    return this.model.flags.unitWord === "集";
  }

  el(id: string): HTMLElement {
    const found = this.root.querySelector<HTMLElement>(`#${id}`);
    if (!found) throw new Error(`missing page element #${id}`);
    return found;
  }

  report(text: string, announcementOnly = false): void {
    const line = this.el("weave-feedback");
    line.textContent = text;
    line.dataset.announcement = announcementOnly ? "true" : "false";
  }

  newId(kind: IdKind): string {
    return newId(kind);
  }

  register(name: ZoneName, zone: Zone): void {
    this.zones.set(name, zone);
  }

  /** Listeners told after every redraw the shell runs. */
  readonly redrawListeners: ((name?: ZoneName) => void)[] = [];

  redraw(name?: ZoneName): void {
    for (const [zoneName, zone] of this.zones) {
      if (name && zoneName !== name) continue;
      zone.invalidate?.();
      zone.redraw();
    }
    for (const listener of this.redrawListeners) listener(name);
  }

  private clearing: ReturnType<typeof setTimeout> | undefined;

  /** Drops a clearing that waits for the selection to settle (a double click came). */
  cancelClearing(): void {
    clearTimeout(this.clearing);
    this.clearing = undefined;
  }

  private showing: ReturnType<typeof setTimeout> | undefined;

  showWhenSettled(show: () => void): void {
    clearTimeout(this.showing);
    const selection = this.model.view.selection;
    // A history step sets the selection without select(): it counts as a change too.
    this.showing = setTimeout(() => {
      this.showing = undefined;
      if (this.model.view.selection === selection) show();
    }, SETTLE_MS);
  }

  select(next: Selection | null, options: SelectOptions = {}): void {
    if (this.composing) return;
    this.cancelClearing();
    if (options.settle && !next && this.model.view.selection?.type === "fact") {
      this.clearing = setTimeout(() => this.select(null, { ...options, settle: false }), SETTLE_MS);
      return;
    }
    clearTimeout(this.showing);
    this.showing = undefined;
    const before = this.model.view.selection;
    this.model.view.selection = next;
    if (!next) this.model.view.editor = null;
    for (const zone of this.zones.values()) zone.selectionChanged?.(next, options);
    for (const listener of this.selectListeners) listener(next, options);
    if (options.announce === false) return;
    if (next && next.type === "occurrence") this.report(`已选 ${next.ids.length} 个讲述`, true);
    else if (next && next.type === "fact") this.report(`已选 ${next.ids.length} 个事件`, true);
    else if (!next && before) this.report("已取消选中", true);
  }

  busy(): boolean {
    return this.composing || this.dragging || [...this.pending.values()].some((p) => p.inline);
  }

  setDragging(on: boolean): void {
    this.dragging = on;
    if (!on) this.onDragEnd?.();
  }

  send(message: { type: string; [key: string]: unknown }): void {
    if (this.bookId === null) return;
    this.post({ ...message, bookId: this.bookId, sessionId: this.sessionId });
  }

  setPending(name: string, source: PendingSource | null): void {
    const was = this.pending.get(name);
    if (source) this.pending.set(name, source);
    else this.pending.delete(name);
    if (was?.inline && !source) this.inlineHanded = false;
  }

  setDragHold(hold: { events?: Map<string, WorkingFact>; parts?: Part[] } | null): void {
    this.dragHold = hold;
  }

  check(document: unknown): boolean {
    return checkPageDocument(document, this.episodes);
  }

  /** The document record; with pending values applied to a copy when asked. */
  record(withPending: boolean): Document {
    const m = this.model;
    const held = this.dragHold;
    const doc = documentRecord({
      tracks: m.tracks,
      events: held?.events ?? m.events,
      parts: held?.parts ?? m.parts,
      axisRange: m.axisRange,
      timeFolds: m.timeFolds,
      beatLinks: m.beatLinks,
    });
    if (withPending) for (const source of this.pending.values()) source.apply(doc);
    return doc;
  }

  documentText(withPending = false): string {
    return JSON.stringify(this.record(withPending));
  }

  hasPendingValues(): boolean {
    return this.pending.size > 0;
  }

  /** Loads a document; `owned` when it was just parsed and nothing else holds it. */
  load(document: Document, owned = false): void {
    const loaded = loadDocument(document, owned);
    Object.assign(this.model, loaded);
    for (const zone of this.zones.values()) zone.invalidate?.();
  }

  /** Makes a text the committed one; refuses (false) when its scenes clash. */
  commit(text?: string, withPending = false): boolean {
    if (text === undefined && !withPending && this.inlineHanded) return false;
    const next = text ?? this.documentText(withPending);
    if (next === this.committedText) return true;
    if (textClash(next)) return false;
    this.committedText = next;
    this.clientVersion += 1;
    return true;
  }

  /** Schedules one publication at the end of the current task. */
  publish(text?: string): void {
    if (text !== undefined) this.publishText = text;
    if (this.publishQueued) return;
    this.publishQueued = true;
    queueMicrotask(() => this.runPublication());
  }

  private runPublication(): void {
    this.publishQueued = false;
    const text = this.publishText;
    this.publishText = undefined;
    if (!this.commit(text)) return;
    if (this.clientVersion === this.publishedVersion) return;
    this.publishedVersion = this.clientVersion;
    this.showSaveStatus("saving");
    this.send({ type: "story-weave:change", state: JSON.parse(this.committedText), clientVersion: this.clientVersion });
  }

  /** The host's snapshot, with what is still being typed. */
  snapshot(): { bookId: string; sessionId: string; state: Document; clientVersion: number } {
    if (this.composing) throw new Error("请先确认输入法里的文字，再离开故事脉络。");
    const withPending = this.documentText(true);
    const plain = this.hasPendingValues() ? this.documentText(false) : withPending;
    this.commit(withPending);
    if (withPending !== plain && [...this.pending.values()].some((p) => p.inline)) this.inlineHanded = true;
    if (this.publishQueued) this.publishText = this.committedText;
    return { bookId: this.bookId!, sessionId: this.sessionId, state: JSON.parse(this.committedText), clientVersion: this.clientVersion };
  }

  showSaveStatus(status: string, error?: string): void {
    const label = this.el("weave-save-label");
    label.textContent = SAVE_LABELS[status as SaveStatus] ?? "";
    if (error) label.title = error;
    else label.removeAttribute("title");
    label.dataset.status = status;
  }
}
