// The weave tab's import routines: the arc import offer (by itself once for
// a never-saved novel weave, or from the toolbar), the novel supplement of a
// screenplay weave, and the screenplay event import. Each hands the frame one
// document through the bridge, so the author undoes it in one step; a step
// that fails, or finds the weave moved on, leaves the weave as it was.
import { api, errorText } from "../../../bridge";
import type { ScriptWeaveSuggestion } from "../../../bridge/wireScriptWeave";
import type { Document } from "../../../storyWeave/model/types";
import type { Rect } from "../protocol";
import type { WeaveBridge } from "../weaveBridge";
import { arcImportSummary, type ImportArc, type ImportChapter, type TitleConflict } from "./arcGroups";
import { buildArcImport } from "./arcImport";
import type { StoryPeriod } from "./period";
import { placeScriptEvents, type ScriptEpisode } from "./scriptEvents";

export const NO_ARC_CHAPTERS = "写作目录里还没有归入篇章的章节。";
export const ARCS_MOVED = "故事脉络已有改动，请重新核对后再导入。";
export const SCRIPT_MOVED = "故事脉络已有改动，请重新整理后导入。";
export const DIRAD_MOVED = "故事脉络已有改动，请再点一次补排。";
export const NOTHING_TO_SUPPLEMENT = "已转换的集暂无可补排的小说讲述。";
export const AI_OFF = "请先在设置里开启 AI。";
export const PUT_OFF = "可随时点工具栏的「从正文篇章导入」。";

export interface ArcDialogState {
  kind: "arcs";
  automatic: boolean;
  arcs: ImportArc[];
  chapters: ImportChapter[];
  clientVersion: number;
  conflicts: TitleConflict[];
}

export interface ScriptDialogState {
  kind: "script";
  anchor: Rect | null;
  document: Document;
  clientVersion: number;
}

export type ImportDialogState = ArcDialogState | ScriptDialogState;

export interface ImportHostOptions {
  bookPath: string;
  bridge: () => WeaveBridge | null;
  /** The weave tab is still this book's current view and the book is not changing. */
  isCurrent: () => boolean;
  /** The main window's pending work, saved before an import reads the weave. */
  flushPending: () => Promise<void>;
  toast: (text: string) => void;
  show: (dialog: ImportDialogState | null) => void;
  aiEnabled: () => boolean;
  episodes: readonly ScriptEpisode[];
  commands?: Pick<typeof api, "storyWeaveArcImportPrompt" | "listArcs" | "listVolumes" | "storyWeaveDiradPreview">;
}

/** Thrown when a newer step, another page or a book change took over: nothing is shown. */
class Superseded extends Error {}

export function createImportHost(options: ImportHostOptions) {
  const { bookPath, isCurrent, toast, show, commands = api } = options;
  // Shared by the arc offers and the supplement: only the latest one acts.
  let sequence = 0;

  /** A guard for one step: throws Superseded once it no longer holds the latest number, its bridge or the page. */
  const begin = () => {
    const mine = ++sequence;
    const bridge = options.bridge();
    return () => {
      if (mine !== sequence || !bridge || options.bridge() !== bridge || !isCurrent()) throw new Superseded();
      return bridge;
    };
  };

  const offerArcImport = async (automatic: boolean) => {
    const check = begin();
    try {
      check();
      if (automatic && (await commands.storyWeaveArcImportPrompt(bookPath))) return;
      check();
      const [arcs, volumes] = await Promise.all([commands.listArcs(bookPath), commands.listVolumes(bookPath)]);
      const base = check().arcImportBase();
      if (automatic && (base.revision !== 0 || base.clientVersion !== 0)) return;
      const chapters = volumes.flatMap((v) => v.chapters.map((c) => ({ arcId: c.arcId })));
      const plain = arcs.map(({ id, parentId, title, color }) => ({ id, parentId, title, color }));
      const summary = arcImportSummary(plain, chapters, base.state);
      if (summary.arcCount > 0) show({ kind: "arcs", automatic, arcs: plain, chapters, clientVersion: base.clientVersion, conflicts: summary.conflicts });
      else if (!automatic) toast(NO_ARC_CHAPTERS);
    } catch (failure) {
      if (!(failure instanceof Superseded) && !automatic) toast(errorText(failure));
    }
  };

  /** "先不用" of the automatic offer records the put-off; "取消" of the toolbar's just closes. */
  const dismissArcImport = async (dialog: ArcDialogState) => {
    if (!isCurrent()) return;
    if (dialog.automatic) await commands.storyWeaveArcImportPrompt(bookPath, true);
    show(null);
    if (dialog.automatic) toast(PUT_OFF);
  };

  /** Throws the text the dialog shows; a moved weave refreshes the dialog's conflicts first. */
  const importArcs = async (dialog: ArcDialogState, period: StoryPeriod, overwrite: ReadonlySet<string>) => {
    if (!isCurrent()) return;
    await options.flushPending();
    const bridge = options.bridge();
    if (!bridge || !isCurrent()) return;
    const base = bridge.arcImportBase();
    if (base.clientVersion !== dialog.clientVersion) {
      const { conflicts } = arcImportSummary(dialog.arcs, dialog.chapters, base.state);
      show({ ...dialog, clientVersion: base.clientVersion, conflicts });
      throw new Error(ARCS_MOVED);
    }
    const { document, stats } = buildArcImport({
      arcs: dialog.arcs,
      chapters: dialog.chapters,
      period,
      document: base.state,
      overwrite,
      unsaved: base.revision === 0,
    });
    bridge.applyArcImport(document, base.clientVersion);
    show(null);
    toast(`已导入 ${stats.importedEvents} 个事件，跳过 ${stats.skippedArcs} 个同名篇章。${stats.unassignedChapters} 章未归入篇章。`);
  };

  const supplementFromDirad = async () => {
    const check = begin();
    try {
      await check().flush();
      const base = check().arcImportBase();
      const preview = await commands.storyWeaveDiradPreview<Document>(bookPath, base.state);
      const bridge = check();
      if (!preview || !preview.count) return toast(NOTHING_TO_SUPPLEMENT);
      if (bridge.arcImportBase().clientVersion !== base.clientVersion) throw new Error(DIRAD_MOVED);
      bridge.applyArcImport(preview.document, base.clientVersion);
      toast(`已将 ${preview.count} 个事件排进剧集。`);
    } catch (failure) {
      if (!(failure instanceof Superseded)) toast(errorText(failure));
    }
  };

  const openScriptImport = (anchor: Rect | null) => {
    if (!options.aiEnabled()) return toast(AI_OFF);
    try {
      const bridge = options.bridge();
      if (!bridge || !isCurrent()) return;
      const base = bridge.arcImportBase();
      show({ kind: "script", anchor, document: base.state, clientVersion: base.clientVersion });
    } catch (failure) {
      toast(errorText(failure));
    }
  };

  /** Throws the text the dialog shows; answers without closing when the page went away. */
  const importScriptEvents = async (dialog: ScriptDialogState, chosen: readonly ScriptWeaveSuggestion[], period: StoryPeriod) => {
    const bridge = options.bridge();
    if (!bridge || !isCurrent()) return;
    await bridge.flush();
    if (options.bridge() !== bridge || !isCurrent()) return;
    const base = bridge.arcImportBase();
    if (base.clientVersion !== dialog.clientVersion) throw new Error(SCRIPT_MOVED);
    const { document, imported } = placeScriptEvents(base.state, chosen, options.episodes, period);
    if (imported > 0) bridge.applyArcImport(document, base.clientVersion);
    show(null);
    toast(`已导入 ${imported} 个剧本事件。`);
  };

  return { offerArcImport, dismissArcImport, importArcs, supplementFromDirad, openScriptImport, importScriptEvents };
}

export type ImportHost = ReturnType<typeof createImportHost>;
