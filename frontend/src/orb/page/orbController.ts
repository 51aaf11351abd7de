import { errorText } from "../../bridge/errors";
import type { InspirationCatalog } from "../../bridge/wireInspiration";
import type { ItemSummary, OrbActionName, OrbAppearance, OrbEdge, OrbIntake, OrbMode, OrbNotice, ShortcutStatus } from "../../bridge/wireOrb";
import { BallDrag, type DragPhase } from "./ballDrag";
import { isPanel, LayoutDriver } from "./layoutDriver";
import { NoteDraft, type NoteApi } from "./noteDraft";

export const QUIET_KEY = "orb-quiet-until";
export const QUIET_MS = 3_600_000;
export const NOTICE_MS = 3800;
export const UNDO_NOTICE_MS = 6000;
export const HIDDEN_TEXT = "已隐藏到托盘";

export interface OrbApi extends NoteApi {
  ready: () => Promise<OrbAppearance>;
  take: () => Promise<OrbIntake>;
  status: () => Promise<ShortcutStatus>;
  position: () => Promise<OrbEdge>;
  layout: (mode: OrbMode, height?: number, settled?: boolean) => Promise<OrbEdge>;
  action: (action: OrbActionName, id?: number | null, shortcut?: string | null) => Promise<null>;
  finishQuit: (saved: boolean) => Promise<null>;
  drag: (phase: DragPhase, offset?: [number, number]) => Promise<OrbEdge>;
  summaries: (id?: number) => Promise<ItemSummary[]>;
  catalog: () => Promise<InspirationCatalog>;
  addText: (body: string, note: boolean, assign?: { book: string } | "inbox") => Promise<number>;
  addBytes: (file: Blob, name: string, image: boolean, book?: string) => Promise<number>;
}

/** The success animation, drawn beside the ball. */
export interface Spark {
  /** `quiet`: the author asked for quiet, so only a still mark. */
  start: (quiet: boolean) => void;
  stop: () => void;
}

export interface ShownNotice extends OrbNotice {
  /** Offers "撤销" (the orb was hidden). */
  undo?: boolean;
  /** Offers "重试" (the note could not be recorded). */
  retry?: boolean;
}

/** One dropped entry: what became of it. */
export interface BatchResult {
  name: string;
  id: number | null;
  error: string | null;
}

/** What was dropped on the orb: texts and files. */
export interface Dropped {
  texts: string[];
  files: File[];
}

export interface OrbView {
  shown: OrbMode;
  edge: OrbEdge;
  warning: string | null;
  notice: ShownNotice | null;
  status: ShortcutStatus | null;
  recent: ItemSummary[];
  batch: BatchResult[];
  quiet: boolean;
  ball: [number, number] | null;
  panel: [number, number, number, number] | null;
}

export interface OrbDeps {
  api: OrbApi;
  spark: Spark;
  now?: () => number;
  storage?: Storage;
  applyAppearance?: (appearance: OrbAppearance) => void;
  reducedMotion?: () => boolean;
}

/** Where an item lives, for a notice: the inbox, its book, or a book this orb does not know. */
export function placeName(catalog: InspirationCatalog | null, bookUid: string | null): string {
  if (bookUid === null) return "收件箱";
  return catalog?.books.find((b) => b.uid === bookUid)?.title ?? "指定作品";
}

/**
 * The orb page's state and steps, without React: what the back end queues
 * for it, the notices and the panels, the actions and the saves before the
 * orb goes. The view renders `view` and calls the methods.
 */
export class OrbController {
  view: OrbView = { shown: "compact", edge: "free", warning: null, notice: null, status: null, recent: [], batch: [], quiet: false, ball: null, panel: null };
  readonly note: NoteDraft;
  readonly layout: LayoutDriver;
  catalog: InspirationCatalog | null = null;
  private waiting: ShownNotice[] = [];
  private noticeTimer: ReturnType<typeof setTimeout> | null = null;
  private holdNotice = false;
  private appearanceSeen = false;
  private listeners = new Set<() => void>();
  private readonly now: () => number;
  private readonly storage: Storage;

  constructor(private readonly deps: OrbDeps) {
    this.now = deps.now ?? Date.now;
    this.storage = deps.storage ?? localStorage;
    this.note = new NoteDraft(deps.api, () => this.changed());
    this.layout = new LayoutDriver({
      layout: deps.api.layout,
      shown: (mode) => this.set({ shown: mode }),
      edge: (edge) => this.set({ edge }),
      failed: (failure) => this.set({ warning: errorText(failure) }),
      reducedMotion: deps.reducedMotion ?? (() => false),
    });
    this.view.quiet = this.quietOn();
  }

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  snapshot = () => this.view;

  private changed() {
    this.view = { ...this.view };
    this.listeners.forEach((l) => l());
  }
  private set(patch: Partial<OrbView>) {
    this.view = { ...this.view, ...patch };
    this.listeners.forEach((l) => l());
  }

  /** A press on the ball at screen (x, y), `offset` inside the ball: may become a drag. */
  press(x: number, y: number, offset: [number, number]): BallDrag {
    return new BallDrag(
      {
        drag: this.deps.api.drag,
        began: () => {
          this.layout.dragging = true;
          this.set({ shown: "hover" });
        },
        ended: (edge) => {
          this.layout.dragging = false;
          if (edge) this.layout.setEdge(edge);
          void this.layout.request("compact");
        },
        failed: (failure) => this.set({ warning: errorText(failure) }),
      },
      x,
      y,
      offset,
    );
  }

  // ---- start-up and what the back end sends --------------------------

  /** After every listener is registered. */
  async start(): Promise<void> {
    try {
      const appearance = await this.deps.api.ready();
      if (!this.appearanceSeen) this.deps.applyAppearance?.(appearance);
      await this.reloadCatalog();
      this.deps.api.status().then(
        (status) => this.set({ status }),
        () => {},
      );
      await this.intake();
      this.layout.setEdge(await this.deps.api.position());
    } catch (failure) {
      this.set({ warning: errorText(failure) });
    }
  }

  appearance(appearance: OrbAppearance) {
    this.appearanceSeen = true;
    this.deps.applyAppearance?.(appearance);
  }

  statusChanged(status: ShortcutStatus) {
    this.set({ status });
  }

  placement(payload: { ball?: unknown; panel?: unknown }) {
    const nums = (v: unknown, n: number) => (Array.isArray(v) && v.length === n && v.every((x) => typeof x === "number") ? v : null);
    this.set({ ball: nums(payload.ball, 2) as OrbView["ball"], panel: nums(payload.panel, 4) as OrbView["panel"] });
  }

  async reloadCatalog() {
    this.catalog = await this.deps.api.catalog();
    if (this.view.shown === "recent") await this.openRecent();
  }

  /** Takes what the back end queued: the note request and the notices. */
  async intake(): Promise<void> {
    const { note, notices } = await this.deps.api.take();
    if (note) {
      if (this.view.notice?.failure) this.waiting.unshift(this.view.notice);
      await this.openNote();
    }
    const clean = notices.every((n) => n.id !== null && !n.failure);
    if (!clean) this.deps.spark.stop();
    for (const raw of notices) {
      const notice = { ...raw, text: await this.withPlace(raw) };
      const showingSuccess = this.view.shown === "notice" && this.view.notice !== null && !this.view.notice.failure;
      if (this.busy() || (isPanel(this.view.shown) && !showingSuccess)) {
        // A failure or a hint names no item for the spark to stand for: it waits for the panel to close.
        if (notice.failure || notice.id === null) this.waiting.push(notice);
        else if (clean) this.deps.spark.start(this.quietOn());
      } else {
        this.showNotice(notice);
      }
    }
  }

  private async withPlace(notice: OrbNotice): Promise<string> {
    if (notice.id === null) return notice.text;
    const found = await this.deps.api.summaries(notice.id).catch(() => [] as ItemSummary[]);
    if (found.length === 0) return notice.text;
    return notice.text + " · " + placeName(this.catalog, found[0].bookUid);
  }

  private busy(): boolean {
    return this.note.committing || this.note.opening;
  }

  // ---- notices ----------------------------------------------------------

  quietOn(): boolean {
    return Number(this.storage.getItem(QUIET_KEY) ?? 0) > this.now();
  }

  setQuiet(on: boolean) {
    this.storage.setItem(QUIET_KEY, String(on ? this.now() + QUIET_MS : 0));
    this.set({ quiet: on });
  }

  showNotice(notice: ShownNotice) {
    this.clearNoticeTimer();
    this.set({ warning: null });
    if (notice.failure || notice.id === null) this.deps.spark.stop();
    else this.deps.spark.start(this.quietOn());
    if (!notice.failure && notice.id !== null && this.quietOn()) {
      void this.layout.request("compact");
      return;
    }
    this.set({ notice });
    void this.layout.request("notice");
    if (!notice.failure) this.closeNoticeLater(notice.undo ? UNDO_NOTICE_MS : NOTICE_MS);
  }

  /** The pointer or the focus is inside the notice: it stays while they are. */
  holdOpen(held: boolean) {
    this.holdNotice = held;
    if (!held && this.view.notice && !this.view.notice.failure && this.noticeTimer === null) this.closeNoticeLater(NOTICE_MS);
  }

  private closeNoticeLater(ms: number) {
    this.noticeTimer = setTimeout(() => {
      this.noticeTimer = null;
      if (this.holdNotice || this.view.warning || this.view.shown !== "notice") return;
      this.closePanel();
    }, ms);
  }

  private clearNoticeTimer() {
    if (this.noticeTimer !== null) clearTimeout(this.noticeTimer);
    this.noticeTimer = null;
  }

  // ---- panels -------------------------------------------------------------

  /** Closes what is open: the next waiting notice comes, else the ball. */
  closePanel(): Promise<void> {
    this.clearNoticeTimer();
    this.set({ notice: null });
    const next = this.waiting.shift();
    if (next) {
      this.showNotice(next);
      return this.layout.idle();
    }
    if (this.view.batch.length > 0 && this.layout.requested !== "batch") return this.layout.request("batch");
    this.set({ batch: [] });
    return this.layout.request("compact");
  }

  /** The quick note, or with `itemId` a supplement to that item. */
  async openNote(itemId: number | null = null): Promise<void> {
    if (this.view.shown === "note" && this.note.itemId === itemId) return;
    this.clearNoticeTimer();
    try {
      if (this.view.shown === "note") await this.note.flush();
      await this.note.open(itemId);
      void this.layout.request("note");
    } catch (failure) {
      this.showNotice({ text: errorText(failure), id: null, failure: true });
    }
  }

  openMenu(): Promise<void> {
    return this.layout.request("menu");
  }

  async openRecent(): Promise<void> {
    void this.layout.request("recent");
    try {
      this.set({ recent: await this.deps.api.summaries() });
    } catch (failure) {
      this.set({ warning: errorText(failure) });
    }
  }

  async recordNote(): Promise<void> {
    try {
      const supplement = this.note.itemId !== null;
      const done = await this.note.record();
      if (!done) return;
      this.showNotice({ text: (supplement ? "已追加 · " : "已收录 · ") + placeName(this.catalog, done.bookUid), id: done.id, failure: false });
    } catch (failure) {
      this.showNotice({ text: errorText(failure), id: null, failure: true, retry: true });
    }
  }

  /** Files and texts dropped on the ball go into the open book (or the inbox), each on its own. */
  async dropped({ texts, files }: Dropped): Promise<void> {
    if (texts.length + files.length === 0) return;
    let book: string | null = null;
    try {
      book = (await this.deps.api.catalog()).currentBook?.uid ?? null;
    } catch {
      // Without the catalogue the entries go to the inbox.
    }
    const results: BatchResult[] = [];
    const attempt = async (name: string, add: () => Promise<number>) => {
      try {
        results.push({ name, id: await add(), error: null });
      } catch (failure) {
        results.push({ name, id: null, error: errorText(failure) });
      }
    };
    for (const text of texts) await attempt(text.slice(0, 40), () => this.deps.api.addText(text, false, book ? { book } : "inbox"));
    for (const file of files) await attempt(file.name, () => this.deps.api.addBytes(file, file.name, file.type.startsWith("image/"), book ?? "inbox"));
    this.set({ batch: results });
    await this.layout.request("batch");
  }

  /** A picture pasted into the quick note (one at most). */
  async pastePicture(picture: Blob): Promise<void> {
    if (this.note.draft.thumbnailPath !== null) return;
    try {
      await this.note.paste(picture);
    } catch (failure) {
      this.set({ warning: errorText(failure) });
    }
  }

  // ---- actions ------------------------------------------------------------

  /** One of the orb's actions, from its menu or its panels. */
  async act(action: OrbActionName, id: number | null = null, shortcut: string | null = null): Promise<void> {
    try {
      if (action === "note") return await this.openNote();
      if (action === "hide") {
        this.showNotice({ text: HIDDEN_TEXT, id: null, failure: false, undo: true });
        await this.layout.idle();
        await this.deps.api.action("hide");
        return;
      }
      if (action === "show" || action === "library") {
        await this.deps.api.action(action, id);
        await this.closePanel();
        return;
      }
      await this.closePanel();
      await this.layout.idle();
      await this.deps.api.action(action, null, shortcut);
    } catch (failure) {
      this.showNotice({ text: errorText(failure), id: null, failure: true });
    }
  }

  // ---- the back end's requests -----------------------------------------

  /** Before the program exits: save, then tell whether everything is stored. */
  async saveBeforeExit(): Promise<void> {
    const saved = await this.note.saveAll();
    await this.deps.api.finishQuit(saved).catch(() => {});
  }

  /** Before the orb is hidden: once nothing is left unsaved, back to the ball (which goes). */
  async saveBeforeHide(): Promise<void> {
    if (await this.note.flush()) await this.layout.request("compact");
  }

  /** The window's close button: a ball hides to the tray, a panel closes. */
  closeRequested(): Promise<void> {
    if (isPanel(this.layout.requested)) return this.closePanel();
    return this.act("hide");
  }

  dispose() {
    this.clearNoticeTimer();
    this.layout.dispose();
    this.note.dispose();
  }
}
