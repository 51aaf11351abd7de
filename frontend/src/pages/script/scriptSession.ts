import { api, type CatalogueChapter, type CatalogueVolume, type SaveChapterAnswer, type ScreenplayFormat } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { createSaveQueue, type SaveQueue, type SaveState } from "../../bridge/saveQueue";
import { onScriptProgress, type ConversionProgress, type QualityReminder, type ScriptEpisode, type ScriptProgressEvent } from "../../bridge/wireScriptPage";
import { isModuleOn, useAppStore } from "../../store/appStore";
import { draftSheet, episodeSheet, type PrintSheet } from "./printLayout";
import { repairRows } from "./repairs";
import { locateRow, nextRow, readRows, rowsToSave, scenesOf, type Row } from "./scriptLines";

export const POLL_MS = 1800;
export const BUSY_TEXT = "这一集正在生成，请等它结束或先取消";
export const MOVED_TEXT = "这一章已在别处改过，请先载入新的正文";
// Refusals after which the same rows can never be written: retrying would only be refused again.
const NEVER_SAVABLE = new Set([BUSY_TEXT, MOVED_TEXT, "找不到这一章，它可能已被删除", "当前打开的作品或稿件已经切换，这次操作已取消"]);

export interface ScriptPageState {
  /** The catalogue as listed; `episodes` are its chapters in catalogue order. */
  volumes: CatalogueVolume[];
  episodes: CatalogueChapter[];
  catalogueError: string | null;
  catalogLoading: boolean;
  progress: ConversionProgress | null;
  selectedId: number | null;
  episode: ScriptEpisode | null;
  episodeError: string | null;
  /** The open episode's lines as the editor has them. */
  rows: Row[] | null;
  saveState: SaveState;
  /** Text the book refused for good, to be copied out. */
  unsaved: { text: string; reason: string } | null;
  cast: string[];
  reminders: QualityReminder[];
  qualityOpen: boolean;
  /** A row the editor should show and focus; `seq` tells two jumps to one row apart. */
  jump: { row: number; seq: number } | null;
  print: PrintSheet | null;
  /** The scene of the line the caret was in last. */
  focusedScene: string | null;
}

const store = () => useAppStore.getState();

const INITIAL: ScriptPageState = {
  volumes: [],
  episodes: [],
  catalogueError: null,
  catalogLoading: false,
  progress: null,
  selectedId: null,
  episode: null,
  episodeError: null,
  rows: null,
  saveState: "saved",
  unsaved: null,
  cast: [],
  reminders: [],
  qualityOpen: false,
  jump: null,
  print: null,
  focusedScene: null,
};

/**
 * The screenplay page without React: the episode catalogue, the progress of
 * the conversion, the open episode and its lines, their saves, the quality
 * reminders, export, print and undo. The page renders `getState()`.
 */
export class ScriptSession {
  private state: ScriptPageState = INITIAL;
  private readonly listeners = new Set<() => void>();
  private bookPath = "";
  private draftId = 0;
  private closed = true;
  private active = false;
  // The next full read replaces the lines even over the author's edits.
  private takeStored = false;
  private reads = 0;
  // A full read that a later read overtook: the later one replaces the lines in its stead.
  private fullOwed = false;
  // The episode the last selection went to read.
  private selecting: number | null = null;
  private progressReads = 0;
  private catalogueReads = 0;
  private edits = 0;
  private hashes = new Map<number, string>();
  private poll: ReturnType<typeof setTimeout> | null = null;
  private unlisten: (() => void) | null = null;
  private queue: SaveQueue<number, Row[]> | null = null;

  getState = (): ScriptPageState => this.state;
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private update(patch: Partial<ScriptPageState>): void {
    this.state = { ...this.state, ...patch };
    this.listeners.forEach((l) => l());
  }

  /** Shows draft `draftId` of `bookPath`, with `episodeId` open when given. */
  open(bookPath: string, draftId: number, episodeId: number | null = null): void {
    this.close();
    this.closed = false;
    this.bookPath = bookPath;
    this.draftId = draftId;
    this.state = { ...INITIAL, selectedId: episodeId };
    this.selecting = null;
    this.queue = createSaveQueue<number, Row[], SaveChapterAnswer>({
      save: (id, rows) => this.save(id, rows),
      onSaved: (id, answer) => this.saved(id, answer),
      onStateChange: (saveState) => this.saveStateChanged(saveState),
      isGone: (failure) => NEVER_SAVABLE.has(errorText(failure)),
    });
    store().setFlushPending(() => this.flush());
    this.unlisten = onScriptProgress((event) => this.heard(event));
    void this.refreshCatalogue(true);
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    const queue = this.queue;
    this.queue = null;
    this.stopPoll();
    this.unlisten?.();
    this.unlisten = null;
    if (!queue) return;
    // What was typed last still goes out; whoever flushes meanwhile waits for it.
    const last = queue.flush();
    const waitForLast = () => last;
    store().setFlushPending(waitForLast);
    void last.finally(() => {
      queue.dispose();
      if (store().flushPending === waitForLast) store().setFlushPending(null);
    });
  }

  /** While the page's tab is the active one, the store's flush and save state are this page's. */
  activate(): () => void {
    const flush = this.flush;
    store().setFlushPending(flush);
    this.active = true;
    store().setTabSaveState(this.state.saveState);
    return () => {
      this.active = false;
      if (store().flushPending === flush) store().setFlushPending(null);
    };
  }

  flush = async (): Promise<void> => {
    await this.queue?.flush();
  };

  private current(): boolean {
    const s = store();
    return !this.closed && s.book?.path === this.bookPath && s.draftId === this.draftId;
  }

  private progressWanted(): boolean {
    const s = store();
    return s.prefs?.aiEnabled !== false && isModuleOn(s.prefs, "scriptAdapt") && s.drafts.some((d) => d.kind !== "script" && !d.missing);
  }

  /** Reads the catalogue, and the progress record too when asked and wanted; a failure is shown with the catalogue. */
  async refreshCatalogue(withProgress: boolean): Promise<void> {
    try {
      await this.reloadCatalogue(withProgress);
    } catch (failure) {
      if (this.current()) this.update({ catalogueError: errorText(failure) });
    }
  }

  /**
   * Reads the catalogue (and the progress record when asked and wanted);
   * rejects with the failure. Answers null when the page moved on or a later
   * read was started. An open episode that is gone leaves for the first one.
   */
  async reloadCatalogue(withProgress: boolean): Promise<CatalogueVolume[] | null> {
    if (withProgress && this.progressWanted()) void this.refreshProgress();
    const mine = ++this.catalogueReads;
    this.update({ catalogLoading: true });
    try {
      const volumes = await api.listVolumes(this.bookPath, this.draftId);
      if (!this.current() || mine !== this.catalogueReads) return null;
      const episodes = volumes.flatMap((v) => v.chapters);
      this.update({ volumes, episodes, catalogueError: null });
      store().setChapterCatalog(
        this.draftId,
        episodes.map((e) => ({ id: e.id, title: e.title })),
      );
      const selected = this.state.selectedId;
      if (selected === null || !episodes.some((e) => e.id === selected)) this.select(episodes[0]?.id ?? null);
      return volumes;
    } finally {
      if (mine === this.catalogueReads && !this.closed) this.update({ catalogLoading: false });
    }
  }

  private async refreshProgress(): Promise<void> {
    const mine = ++this.progressReads;
    try {
      const progress = await api.scriptProgress(this.bookPath);
      if (mine === this.progressReads && this.current()) this.update({ progress });
    } catch {
      // The entry keeps the label of the last record.
    }
  }

  /** Opens another episode; pending edits of the last one are written first. */
  select(id: number | null): void {
    // The tab naming the episode it already shows, or is reading, asks for nothing new.
    if (id === this.state.selectedId && (this.state.episode || this.state.episodeError || this.selecting === id)) return;
    this.selecting = id;
    void this.queue?.flush();
    this.stopPoll();
    this.fullOwed = false;
    this.update({ selectedId: id, episode: null, episodeError: null, rows: null, jump: null, focusedScene: null });
    if (id !== null) {
      void this.readEpisode("full");
      void this.readCast();
    }
  }

  /** A full read may replace the lines shown; a light one keeps them. */
  async readEpisode(kind: "full" | "light"): Promise<void> {
    const id = this.state.selectedId;
    if (id === null) return;
    const mine = ++this.reads;
    const editsAtStart = this.edits;
    const full = kind === "full" || this.state.rows === null || this.fullOwed;
    if (full) this.fullOwed = true;
    try {
      const [episode, chapter] = await Promise.all([api.scriptEpisode(this.bookPath, id), full ? api.getChapter(this.bookPath, id) : Promise.resolve(null)]);
      if (mine !== this.reads || !this.current() || this.state.selectedId !== id) return;
      this.fullOwed = false;
      const untouched = this.edits === editsAtStart && !this.queue?.hasUnsaved();
      const patch: Partial<ScriptPageState> = { episode, episodeError: null };
      if (chapter && (untouched || this.takeStored || this.state.rows === null || this.running(episode))) {
        this.takeStored = false;
        this.hashes.set(id, chapter.contentHash);
        patch.rows = readRows(chapter.content, chapter.scriptLines);
      }
      this.update(patch);
      this.schedulePoll(episode);
      if (episode.conversion) void this.readQuality();
    } catch (failure) {
      if (mine === this.reads && this.current() && this.state.selectedId === id) this.update({ episodeError: errorText(failure) });
    }
  }

  /** The last run's message for the page as a whole: not when it concerns only another episode that is still there. */
  outcomeText(): string | null {
    const outcome = this.state.progress?.outcome;
    if (!outcome) return null;
    const elsewhere = outcome.episodeOnly && outcome.episodeId !== this.state.selectedId && this.state.episodes.some((e) => e.id === outcome.episodeId);
    return elsewhere ? null : outcome.message;
  }

  private running(episode: ScriptEpisode): boolean {
    return episode.progress !== null || episode.status === "generating";
  }

  private schedulePoll(episode: ScriptEpisode): void {
    this.stopPoll();
    if (this.running(episode)) this.poll = setTimeout(() => void this.readEpisode("full"), POLL_MS);
  }

  private stopPoll(): void {
    if (this.poll !== null) clearTimeout(this.poll);
    this.poll = null;
  }

  private async readCast(): Promise<void> {
    try {
      const cast = await api.scriptCharacters(this.bookPath, this.draftId);
      if (this.current()) this.update({ cast });
    } catch {
      // Without the names the editor offers none.
    }
  }

  private heard(event: ScriptProgressEvent): void {
    if (event.bookPath !== this.bookPath || event.draftId !== this.draftId || !this.current()) return;
    if (!event.sceneId) {
      void this.refreshCatalogue(true);
      // The novel's catalogue marks its adapted chapters: its page reads it again when shown.
      store().bumpTextVersion();
    }
    // The run wrote the open episode (a scene, or the whole body at its end): its stored lines replace
    // the shown ones unless the author has edited them meanwhile.
    const open = this.state.selectedId;
    if (event.episodeId === open) void this.readEpisode("full");
    else if (open !== null) void this.readEpisode("light");
  }

  async readQuality(): Promise<void> {
    if (!this.state.episode?.conversion) return;
    try {
      const reminders = await api.scriptQuality(this.bookPath);
      if (this.current()) this.update({ reminders });
    } catch (failure) {
      if (this.current()) store().showToast(errorText(failure));
    }
  }

  async ignore(key: string): Promise<void> {
    try {
      await api.ignoreScriptIssue(this.bookPath, key);
      if (this.current()) this.update({ reminders: this.state.reminders.filter((r) => r.key !== key) });
    } catch (failure) {
      store().showToast(errorText(failure));
    }
  }

  toggleQuality = (): void => this.update({ qualityOpen: !this.state.qualityOpen });

  /** Opens the reminder's episode and asks the editor to show its line. */
  openReminder(reminder: QualityReminder): Promise<void> {
    return this.openAt(reminder.episodeId, reminder.sceneId, reminder.block);
  }

  /** Opens the episode and, once its lines are read, asks the editor to show the scene's heading (or its `block`th line). */
  async openAt(episodeId: number, sceneId: string, block: number | null = null): Promise<void> {
    await this.flush();
    this.select(episodeId);
    await this.whenRows(episodeId);
    const rows = this.state.selectedId === episodeId ? this.state.rows : null;
    const row = rows ? locateRow(rows, sceneId, block) : null;
    if (row !== null) this.update({ jump: { row, seq: (this.state.jump?.seq ?? 0) + 1 } });
  }

  /** Opens the reminder and repairs its block as one edit, which the toast's "撤销" takes back while nothing changed since. */
  async repair(reminder: QualityReminder): Promise<void> {
    await this.openReminder(reminder);
    const before = this.state.rows;
    if (!before || reminder.episodeId !== this.state.selectedId) return;
    const after = repairRows(before, reminder);
    if (!after) return void store().showToast("这一处已经改过，没有要修正的了");
    this.edit(after);
    store().showToast("已修正：" + reminder.message, { label: "撤销", run: () => this.undoRepair(reminder.episodeId, before, after) });
  }

  private undoRepair(episodeId: number, before: Row[], after: Row[]): void {
    if (this.state.selectedId === episodeId && this.state.rows === after) this.edit(before);
    else store().showToast("修正之后本集又有改动，这次修正没有撤销");
  }

  private whenRows(id: number): Promise<void> {
    return new Promise((resolve) => {
      const check = () => {
        if (this.state.selectedId !== id || this.state.rows !== null || this.state.episodeError !== null) {
          off();
          resolve();
        }
      };
      const off = this.subscribe(check);
      check();
    });
  }

  // Editing and saving.

  /** The author changed the lines; they go to the save queue. */
  edit(rows: Row[]): void {
    const id = this.state.selectedId;
    if (id === null || !this.queue) return;
    this.edits += 1;
    this.update({ rows });
    this.queue.change(id, rows);
  }

  setText(index: number, text: string): void {
    const rows = this.state.rows;
    if (!rows || rows[index]?.text === text) return;
    const next = rows.slice();
    next[index] = { ...rows[index], text };
    this.edit(next);
  }

  focusRow(index: number): void {
    const rows = this.state.rows;
    const scene = rows ? (scenesOf(rows).find((s) => index >= (s.headingRow >= 0 ? s.headingRow : s.first) && index < s.end)?.id ?? null) : null;
    if (scene !== this.state.focusedScene) this.update({ focusedScene: scene });
  }

  /** A conversion started from one of the page's dialogs: the episode is read whole again. */
  started(): void {
    void this.refreshCatalogue(true);
    void this.readEpisode("full");
  }

  /** Breaks line `index` at `caret`; the new line takes the kind that usually follows. */
  splitRow(index: number, caret: number): void {
    const rows = this.state.rows;
    const row = rows?.[index];
    if (!rows || !row) return;
    const next = rows.slice();
    next.splice(index, 1, { ...row, text: row.text.slice(0, caret) }, nextRow(row, row.text.slice(caret)));
    this.edit(next);
  }

  /** Joins line `index` onto the one before it. */
  joinRow(index: number): void {
    const rows = this.state.rows;
    if (!rows || index <= 0 || index >= rows.length) return;
    const next = rows.slice();
    next.splice(index - 1, 2, { ...rows[index - 1], text: rows[index - 1].text + rows[index].text });
    this.edit(next);
  }

  /** The stored text's hash of an episode as this page last read or saved it. */
  savedHash(id: number): string {
    return this.hashes.get(id) ?? "";
  }

  private async save(id: number, rows: Row[]): Promise<SaveChapterAnswer> {
    const { content, scriptLines } = rowsToSave(rows);
    try {
      return await api.saveEpisode(this.bookPath, id, content, this.hashes.get(id) ?? "", scriptLines);
    } catch (failure) {
      const reason = errorText(failure);
      if (NEVER_SAVABLE.has(reason) && !this.closed) this.update({ unsaved: { text: content, reason } });
      throw failure;
    }
  }

  private saved(id: number, answer: SaveChapterAnswer): void {
    this.hashes.set(id, answer.contentHash);
    if (this.closed) return;
    if (id === this.state.selectedId) void this.readEpisode("light");
    void this.refreshCatalogue(false);
  }

  private saveStateChanged(saveState: SaveState): void {
    if (this.closed) return;
    this.update({ saveState });
    if (this.active) store().setTabSaveState(saveState);
    void this.readQuality();
  }

  dismissUnsaved = (): void => this.update({ unsaved: null });

  /** After a save refused as made on an older text: the stored lines replace the shown ones (the refused text stays in the notice). */
  loadStored = (): void => {
    this.takeStored = true;
    void this.readEpisode("full");
  };

  /** Whether the open episode has an edit that is not stored yet. */
  hasUnsaved = (): boolean => this.queue?.hasUnsaved() === true;

  // Export, print and undo.

  async exportTo(target: "episode" | "draft", format: ScreenplayFormat): Promise<void> {
    await this.flush();
    const episode = this.state.episode;
    const draft = store().drafts.find((d) => d.id === this.draftId);
    try {
      const done =
        target === "episode" && episode
          ? await api.scriptExport(this.bookPath, { episodeId: episode.id }, episode.title, format)
          : await api.scriptExport(this.bookPath, { draftId: this.draftId }, draft?.title ?? "剧本", format);
      if (done) store().showToast("剧本已导出");
    } catch (failure) {
      store().showToast(errorText(failure));
    }
  }

  /** The draft's person cards by id, for the printed cast; without them the cast names its speakers. */
  private async personNames(): Promise<Map<number, string>> {
    try {
      const cards = await api.listEntities(this.bookPath);
      return new Map(cards.filter((c) => c.type === "person").map((c) => [c.id, c.name]));
    } catch {
      return new Map();
    }
  }

  async print(target: "episode" | "draft"): Promise<void> {
    await this.flush();
    const cardNames = await this.personNames();
    const { episode, episodes } = this.state;
    if (target === "episode") {
      if (episode) this.update({ print: episodeSheet(episode, episodes.findIndex((e) => e.id === episode.id) + 1, cardNames) });
      return;
    }
    try {
      const all = await Promise.all(episodes.map((e) => api.scriptEpisode(this.bookPath, e.id)));
      const title = store().drafts.find((d) => d.id === this.draftId)?.title ?? "剧本";
      if (this.current()) this.update({ print: draftSheet(title, all, cardNames) });
    } catch (failure) {
      store().showToast(errorText(failure));
    }
  }

  printed = (): void => this.update({ print: null });

  async undoConversion(): Promise<void> {
    const generated = this.state.episode?.conversion?.episodeIds ?? [];
    try {
      await api.scriptConversionUndo(this.bookPath);
    } catch (failure) {
      store().showToast(errorText(failure));
      return;
    }
    store().showToast("已撤销这次转换");
    store().cardSaved(this.bookPath);
    store().bumpTextVersion();
    if (!this.current()) return;
    this.update({ reminders: [], qualityOpen: false });
    if (this.state.selectedId !== null && generated.includes(this.state.selectedId)) this.update({ selectedId: null, episode: null, rows: null });
    else void this.readEpisode("light");
    await this.refreshCatalogue(true);
  }
}
