import { confirmDialog, pickExistingBook, pickExportPath } from "./dialogs";
import { invokeWithDraft } from "./draft";
import { invoke, type InvokeOptions } from "./transport";
import { subscribe, type Subscription } from "./events";
import { worldApi } from "./wireWorld";
import { unpackCatalogue } from "./catalogueColumns";
import { unpackVolumeTitles, type TitledVolume, type VolumeTitleColumns } from "./wireChapters";
import { memeApi } from "./wireMemes";
import { vidozodApi } from "./wireVidozod";
import { scriptWeaveApi } from "./wireScriptWeave";
import { storyWeaveApi } from "./wireStoryWeave";
import { storyWeavePlanApi } from "./wireStoryWeavePlan";
import { scriptApi } from "./wireScript";
import { storyboardApi } from "./wireStoryboard";
import { scriptPageApi } from "./wireScriptPage";
import type {
  AiEstimate,
  AiModule,
  AiProvider,
  AiRunMode,
  AiStatus,
  ArcAssignment,
  ArcBefore,
  ArcProposalGroup,
  ArcChange,
  ArcMergeUndo,
  ArcNode,
  BiographyEdit,
  BiographyLayout,
  BookSummary,
  CardFieldEdit,
  CardFieldEditAnswer,
  CardFieldOptions,
  CatalogueChapter,
  CatalogueVolume,
  ConfirmAnswer,
  ConfirmInput,
  ConfirmUndo,
  ChangeReview,
  ChangeStatus,
  ChapterDeleteChoice,
  ChapterView,
  ClearedAnchor,
  CustomEntityType,
  DraftState,
  DraftWordStats,
  EntityAppearance,
  EntityCard,
  EntityDraftFields,
  EntityField,
  EntityInput,
  EntityMoveDestination,
  EntityMoveResult,
  EntityMoveSource,
  EntityMoveUndo,
  EntitySummary,
  ImportVolume,
  KeyStatus,
  MaterialLink,
  PendingCandidate,
  Prefs,
  RenameApplyAnswer,
  RenamePick,
  RenamePreview,
  RenamePreviewPage,
  RenameUndo,
  RenameUndoResult,
  SaveChapterAnswer,
  SaveDraftAsAnswer,
  SaveDraftAsRequest,
  SettingImpactItem,
  SnapshotEntry,
  StageEdit,
  TitleChange,
  TypeChangeAnswer,
  TypeChangeUndo,
  WordStats,
} from "./wire";
import type {
  AssignTarget,
  DueChange,
  DueDate,
  DueEdit,
  RegistryEditAnswer,
  RegistrySelection,
  ChoicePageRead,
  LibraryPageRead,
  RegistryView,
  RemoveMode,
  RevealSource,
  ScanEstimate,
  ScanStateView,
  SourceInput,
  UndoToken,
} from "./wireForeshadow";

// Callers that take a command and its records import both from here.
export type * from "./wire";
export { onStoryboardProgress } from "./wireStoryboard";

type Command = (...args: never[]) => Promise<unknown>;

/** Leaves out arguments that were not given, so the command's defaults apply. */
function given<T extends object>(args: T): Partial<T> {
  return Object.fromEntries(Object.entries(args).filter(([, v]) => v !== undefined)) as Partial<T>;
}

const call = <T>(cmd: string, args?: object, options?: InvokeOptions) => invokeWithDraft<T>(cmd, args, options);

export type ScreenplayFormat = "fountain" | "txt" | "markdown";
/** The formats of a screenplay export in the order the page offers them. */
export const SCREENPLAY_FORMATS: Record<ScreenplayFormat, { label: string; extension: string }> = {
  fountain: { label: "Fountain", extension: "fountain" },
  txt: { label: "纯文本", extension: "txt" },
  markdown: { label: "Markdown", extension: "md" },
};
/** One episode, or a whole screenplay draft. */
export type ScriptExportTarget = { episodeId: number } | { draftId: number };

/**
 * Book commands, one method per back-end command: the method is the command
 * name in camelCase, arguments are positional with the book path first, and
 * optional arguments are left out of the sent object when not given. Calls go
 * through invokeWithDraft so they act on the active draft.
 */
export const api = {
  /** Opens the book a file belongs to; a screenplay draft's file asks first. */
  openBook: async (path: string): Promise<BookSummary | null> => {
    const main = (await call<string>("book_main_path", { path })) ?? path;
    if (main !== path) {
      const pressed = await confirmDialog("这是这部作品的一份剧本稿。要打开整部作品吗？", "打开作品", "打开作品", "取消");
      if (pressed !== "打开作品") return null;
    }
    return call<BookSummary>("open_book", { path: main });
  },
  currentBook: () => call<BookSummary>("current_book"),
  closeBook: () => call<null>("close_book"),
  createBook: (path: string, title: string, kind?: "dirad" | "script") => call<BookSummary>("create_book", given({ path, title, kind })),
  importBook: (path: string, title: string, volumes: ImportVolume[]) => call<BookSummary>("import_book", { path, title, volumes }, { large: true }),
  bookMainPath: (path: string) => call<string>("book_main_path", { path }),
  revealBook: (bookPath: string) => call<null>("book_reveal", { bookPath }),
  backupNow: (bookPath: string) => call<unknown>("backup_now", { bookPath }),
  backupStatus: (bookPath: string) => call<unknown>("backup_status", { bookPath }),
  backupTick: (bookPath: string) => call<unknown>("backup_tick", { bookPath }),
  getPrefs: () => call<Prefs>("get_prefs"),
  updatePrefs: (patch: Partial<Prefs>, expected?: unknown) => call<Prefs>("update_prefs", given({ patch, expected })),
  aiSpendToday: () => call<number>("ai_spend_today"),
  aiKeyStatus: () => call<KeyStatus>("ai_key_status"),
  aiCheckKey: (issuePermit: boolean) => call<KeyStatus>("ai_check_key", { issuePermit }),
  aiSaveKey: (provider: AiProvider, key: string, issuePermit: boolean) => call<KeyStatus>("ai_save_key", { provider, key, issuePermit }),
  /** Plans a run and prices it; the optional keys travel only when given (the flags only when true). */
  aiEstimate: (bookPath: string, mode: AiRunMode = "new", chapterIds?: number[], modules?: AiModule[], foreshadow = false, previewOnly = false) =>
    call<AiEstimate>("ai_estimate", given({ bookPath, mode, chapterIds, modules, foreshadow: foreshadow || undefined, previewOnly: previewOnly || undefined })),
  /** Starts a run under a permit; answers null once the run is registered. */
  aiStart: (
    bookPath: string,
    mode: AiRunMode,
    permit: number,
    chapterIds?: number[],
    localOnly = false,
    modules?: AiModule[],
    allowMoodRefresh?: boolean,
    foreshadowFingerprint?: string,
    relationTicket?: string,
  ) =>
    call<null>(
      "ai_start",
      given({ bookPath, mode, permit, chapterIds, localOnly: localOnly || undefined, modules, allowMoodRefresh, foreshadowFingerprint, relationTicket }),
    ),
  aiStatus: (bookPath: string) => call<AiStatus>("ai_status", { bookPath }),
  aiCancel: (bookPath: string) => call<null>("ai_cancel", { bookPath }),
  forgetRecent: (path: string) => call<Prefs>("forget_recent", { path }),
  drafts: (bookPath: string) => call<DraftState>("drafts_list", { bookPath }),
  setCurrentDraft: (bookPath: string, draftId: number) => call<DraftState>("draft_set_current", { bookPath, draftId }),
  /** Answers the new draft's id. */
  createDraft: (bookPath: string, title: string, fidelity: string, blank: boolean, copyDirad = true) =>
    call<number>("draft_create", { bookPath, title, fidelity, blank, copyDirad }),
  enableDiradDraft: (bookPath: string) => call<DraftState>("draft_enable_dirad", { bookPath }),
  /** Asks for the draft's file first; null when the author cancelled. */
  relinkDraft: async (bookPath: string, draftId: number): Promise<DraftState | null> => {
    const path = await pickExistingBook();
    if (!path) return null;
    return call<DraftState>("draft_relink", { bookPath, draftId, path });
  },
  renameDraftFolder: (bookPath: string) => call<DraftState>("draft_rebase_folder", { bookPath }),
  renameDraft: (bookPath: string, draftId: number, title: string) => call<DraftState>("draft_rename", { bookPath, draftId, title }),
  setDraftDeleted: (bookPath: string, draftId: number, deleted: boolean) => call<DraftState>("draft_set_deleted", { bookPath, draftId, deleted }),
  suggestScriptWorkPath: (bookPath: string, title: string) => call<string>("draft_save_as_path", { bookPath, title }),
  saveDraftAs: (bookPath: string, request: SaveDraftAsRequest) => call<SaveDraftAsAnswer>("draft_save_as", { bookPath, request }),
  draftWordStats: (bookPath: string) => call<DraftWordStats[]>("draft_word_stats", { bookPath }),
  getChapter: (bookPath: string, chapterId: number, draftId?: number) => call<ChapterView>("get_chapter", given({ bookPath, chapterId, draftId })),
  /** The catalogue's first chapter, or null when it has none. */
  getFirstChapter: (bookPath: string) => call<ChapterView | null>("get_chapter", { bookPath, first: true }),
  listVolumes: (bookPath: string, draftId?: number) => call<CatalogueVolume[]>("list_volumes", given({ bookPath, draftId })),
  /** The same catalogue as listVolumes, read in columns: what the write page reads at start and on every change. */
  listCatalogue: (bookPath: string, draftId?: number): Promise<CatalogueVolume[]> =>
    call<unknown>("list_catalogue_columns", given({ bookPath, draftId })).then(unpackCatalogue),
  /** The catalogue by names alone, a long book's chapters packed in columns. */
  listVolumeTitles: (bookPath: string, draftId?: number): Promise<TitledVolume[]> =>
    call<VolumeTitleColumns[]>("list_volume_titles", given({ bookPath, draftId })).then(unpackVolumeTitles),
  /** Without a draft the chapter goes to draft 1; a null volume means the draft's last volume. */
  createChapter: (bookPath: string, volumeId: number | null = null, draftId?: number, title?: string) =>
    call<CatalogueChapter>("create_chapter", given({ bookPath, volumeId, draftId, title })),
  /** Answers the title as stored. */
  renameChapter: (bookPath: string, chapterId: number, title: string, expectedTitle?: string) =>
    call<string>("rename_chapter", given({ bookPath, chapterId, title, expectedTitle })),
  /**
   * Writes a chapter's text made on the stored text of `expectedHash` (refused when the chapter changed since);
   * the stage edit and the cleared anchors travel only when there are any.
   */
  saveChapter: (bookPath: string, chapterId: number, content: string, expectedHash: string, stageEdit?: StageEdit, clearedForeshadow?: ClearedAnchor[]) =>
    call<SaveChapterAnswer>(
      "save_chapter",
      given({ bookPath, chapterId, content, expectedHash, stageEdit, clearedForeshadow: clearedForeshadow?.length ? clearedForeshadow : undefined }),
    ),
  createVolume: (bookPath: string) => call<CatalogueVolume>("create_volume", { bookPath }),
  /** Answers the title as stored. */
  renameVolume: (bookPath: string, volumeId: number, title: string) => call<string>("rename_volume", { bookPath, volumeId, title }),
  deleteVolume: (bookPath: string, volumeId: number) => call<null>("delete_volume", { bookPath, volumeId }),
  moveChapter: (bookPath: string, chapterId: number, volumeId: number, toStart: boolean) =>
    call<null>("move_chapter", { bookPath, chapterId, volumeId, toStart }),
  /** A null volume orders the chapters of draft 1 that are in no volume. */
  reorderChapters: (bookPath: string, volumeId: number | null, orderedIds: number[]) => call<null>("reorder_chapters", { bookPath, volumeId, orderedIds }),
  /** Without a draft: the figures of draft 1, not of the current draft. */
  wordStats: (bookPath: string, draftId?: number) => call<WordStats>("word_stats", given({ bookPath, draftId })),
  deleteChapter: (bookPath: string, chapterId: number, decision?: ChapterDeleteChoice, expected?: CatalogueChapter) =>
    call<null>("delete_chapter", given({ bookPath, chapterId, decision, expected })),
  deleteChapters: (bookPath: string, chapterIds: number[], decision?: ChapterDeleteChoice) =>
    call<null>("delete_chapters", given({ bookPath, chapterIds, decision })),
  restoreChapter: (bookPath: string, chapterId: number) => call<null>("restore_chapter", { bookPath, chapterId }),
  restoreChapters: (bookPath: string, chapterIds: number[]) => call<null>("restore_chapters", { bookPath, chapterIds }),
  chapterSettingImpact: (bookPath: string, chapterIds: number[]) => call<SettingImpactItem[]>("chapter_setting_impact", { bookPath, chapterIds }),
  /** The facts a chapter deletion moved into chapters of the draft and not yet written there. */
  chapterSettingsMoved: (bookPath: string, draftId: number) => call<SettingImpactItem[]>("chapter_settings_moved", { bookPath, draftId }),
  /** Marks a moved field or link as written into its chapter. */
  chapterSettingImplemented: (bookPath: string, item: Pick<SettingImpactItem, "kind" | "id" | "chapterId">) =>
    call<null>("chapter_setting_implemented", { bookPath, kind: item.kind, id: item.id, chapterId: item.chapterId }),
  /** Without a draft: the cards of the draft the window works in. */
  listEntities: (bookPath: string, draftId?: number, options?: InvokeOptions) => call<EntitySummary[]>("list_entities", given({ bookPath, draftId }), options),
  getEntity: (bookPath: string, entityId: number) => call<EntityCard>("get_entity", { bookPath, entityId }),
  /** The saved materials linked to the book's work; all of them without a target. */
  materialsLinks: (bookPath: string, target?: string) => call<MaterialLink[]>("materials_links", given({ bookPath, target })),
  /** `kind` is a type id, sent as it is; the back end trims the name. */
  createEntity: (bookPath: string, kind: string, name: string) => call<EntityCard>("create_entity", { bookPath, kind, name }),
  /** Saves a card whole while its fields are still `expectedFields`; answers the card as stored. */
  saveEntity: (bookPath: string, entityId: number, entity: EntityInput, draftId: number | undefined, expectedFields: EntityField[], expected?: EntityCard) =>
    call<EntityCard>("save_entity", given({ bookPath, entityId, entity, draftId, expectedFields, expected })),
  /** Card id (as text) to the number of its mentions in the book's text. */
  mentionCounts: (bookPath: string) => call<Record<string, number>>("mention_counts", { bookPath }),
  /** With `expected`, only while the card is still as that record shows it. */
  deleteEntity: (bookPath: string, entityId: number, expected?: EntityCard) => call<null>("delete_entity", given({ bookPath, entityId, expected })),
  /** The card's field rows as they hold in the draft: the latest of each line, then the dated changes. */
  entityDraftFields: (bookPath: string, entityId: number, draftId: number) => call<EntityDraftFields>("entity_draft_fields", { bookPath, entityId, draftId }),
  /** The first place among `chapterIds` that names the card, or null. */
  firstMention: (bookPath: string, entityId: number, chapterIds: number[]) => call<unknown>("first_mention", { bookPath, entityId, chapterIds }),
  restoreEntity: (bookPath: string, entityId: number) => call<null>("restore_entity", { bookPath, entityId }),
  deleteEntities: (bookPath: string, entityIds: number[]) => call<null>("delete_entities", { bookPath, entityIds }),
  restoreEntities: (bookPath: string, entityIds: number[]) => call<null>("restore_entities", { bookPath, entityIds }),
  /** Moves a card into another type; the answer's undo record is handed back unchanged to undo it. */
  changeEntityType: (bookPath: string, entityId: number, kind: string) => call<TypeChangeAnswer>("change_entity_type", { bookPath, entityId, kind }),
  undoEntityTypeChange: (bookPath: string, undo: TypeChangeUndo) => call<EntityCard>("undo_entity_type_change", { bookPath, undo }),
  /** A null parent takes the card to the top level; answers the live parent it had before. */
  setEntityParent: (bookPath: string, entityId: number, parentId: number | null) => call<number | null>("set_entity_parent", { bookPath, entityId, parentId }),
  /** The chapters that name a card, in reading order; without a draft those of every draft. */
  entityAppearances: (bookPath: string, entityId: number, draftId?: number) =>
    call<EntityAppearance[]>("entity_appearances", given({ bookPath, entityId, draftId })),
  /** The places of the old name in the whole book, a page of them. */
  renamePreview: (bookPath: string, entityId: number, from: string, to: string, page: RenamePreviewPage = {}) =>
    call<RenamePreview>("rename_preview", given({ bookPath, entityId, from, to, ...page })),
  renameApply: (bookPath: string, entityId: number, from: string, to: string, picks: RenamePick[]) =>
    call<RenameApplyAnswer>("rename_apply", { bookPath, entityId, from, to, picks }, { large: true }),
  /** Hands back the record of a rename unchanged. */
  renameUndo: (bookPath: string, undo: RenameUndo) => call<RenameUndoResult>("rename_undo", { bookPath, undo }, { large: true }),
  /** `redo` does an undone move again, `switchMode` replaces the last hierarchy move by its other mode; both records go back unchanged. */
  moveEntities: (bookPath: string, sources: EntityMoveSource[], destination: EntityMoveDestination, redo?: EntityMoveUndo, switchMode?: EntityMoveUndo) =>
    call<EntityMoveResult>("move_entities", given({ bookPath, sources, destination, redo, switchMode }), { large: true }),
  /** Answers the ids of the cards put back. */
  undoEntityMove: (bookPath: string, undo: EntityMoveUndo) => call<number[]>("undo_entity_move", { bookPath, undo }, { large: true }),
  /** The book's world board, or null; the lore page only counts what uses cards. */
  worldRead: worldApi.readUse,
  /** Answers the new category; its label is the trimmed name. */
  createCustomEntityType: (bookPath: string, name: string) => call<CustomEntityType>("create_custom_entity_type", { bookPath, name }),
  listCustomEntityTypes: (bookPath: string) => call<CustomEntityType[]>("list_custom_entity_types", { bookPath }),
  /** Adds, renames, removes or restores one of the card's own field lines. */
  editCardField: (bookPath: string, entityId: number, edit: CardFieldEdit) => call<CardFieldEditAnswer>("edit_card_field", { bookPath, entityId, edit }),
  cardFieldOptions: (bookPath: string, entityId: number) => call<CardFieldOptions>("card_field_options", { bookPath, entityId }),
  getBiographyLayout: (bookPath: string) => call<BiographyLayout>("get_biography_layout", { bookPath }),
  /** Applies one item edit while the stored layout is still `expected`; answers the layout as stored. */
  editBiographyItem: (bookPath: string, expected: BiographyLayout, edit: BiographyEdit) =>
    call<BiographyLayout>("edit_biography_item", { bookPath, expected, edit }),
  listChapterSnapshots: (bookPath: string, chapterId: number) => call<SnapshotEntry[]>("list_chapter_snapshots", { bookPath, chapterId }),
  restoreChapterSnapshot: (bookPath: string, chapterId: number, snapshotId: number) =>
    call<null>("restore_chapter_snapshot", { bookPath, chapterId, snapshotId }),
  /** Answers the chapter's change status after the ignore. */
  ignoreChapterChange: (bookPath: string, chapterId: number, expectedContent?: string) =>
    call<ChangeStatus>("ignore_chapter_change", given({ bookPath, chapterId, expectedContent })),
  /**
   * Asks for a file and writes the episode or the whole screenplay draft there in `format`;
   * answers false when the dialog was cancelled.
   */
  scriptExport: async (bookPath: string, target: ScriptExportTarget, suggestedName: string, format: ScreenplayFormat) => {
    const { label, extension } = SCREENPLAY_FORMATS[format];
    const path = await pickExportPath(suggestedName, label, extension);
    if (path === null) return false;
    await call<null>("script_export", { bookPath, ...target, path, format });
    return true;
  },
  /** The names acting in the screenplay draft `scriptId` without a card, in byte order. */
  scriptCharacters: (bookPath: string, scriptId: number) => call<string[]>("script_characters", { bookPath, scriptId }),
  previewChapterNumbering: (bookPath: string) => call<TitleChange[]>("preview_chapter_numbering", { bookPath }),
  applyChapterNumbering: (bookPath: string, changes: TitleChange[], undo: boolean) => call<null>("apply_chapter_numbering", { bookPath, changes, undo }),
  /** Stores the author's stage list; a frame merge travels only when given. Answers the stage edit result. */
  saveChapterStages: (bookPath: string, chapterId: number, content: string, stages: unknown[], frameMerge?: { into: string; from: string[] }) =>
    call<unknown>("save_chapter_stages", given({ bookPath, chapterId, content, stages, frameMerge })),
  /** Hands the chapter's structure back to the analysis. */
  resumeChapterStages: (bookPath: string, chapterId: number, content: string) => call<unknown>("resume_chapter_stages", { bookPath, chapterId, content }),
  /** Writes `snapshot` (null: no structure) while the stored row still equals `expected`; both keys always sent. */
  restoreChapterStages: (bookPath: string, chapterId: number, content: string, expected: unknown, snapshot: unknown) =>
    call<unknown>("restore_chapter_stages", { bookPath, chapterId, content, expected, snapshot }),
  /** The live arcs in tree order, counted over the active draft. */
  listArcs: (bookPath: string) => call<ArcNode[]>("list_arcs", { bookPath }),
  /** A null parent makes a top arc; answers the new arc. */
  createArc: (bookPath: string, title: string, parentId: number | null) => call<ArcNode>("create_arc", { bookPath, title, parentId }),
  /** A null field keeps what the arc has; answers the arc as stored. */
  updateArc: (bookPath: string, arcId: number, title: string | null, color: number | null) => call<ArcNode>("update_arc", { bookPath, arcId, title, color }),
  deleteArc: (bookPath: string, arcId: number) => call<null>("delete_arc", { bookPath, arcId }),
  restoreArc: (bookPath: string, arcId: number) => call<null>("restore_arc", { bookPath, arcId }),
  setArcsDeleted: (bookPath: string, arcIds: number[], deleted: boolean) => call<null>("set_arcs_deleted", { bookPath, arcIds, deleted }),
  /** Answers each chapter's assignment before the change, which sent back as `changes` undoes it. */
  setChapterArcs: (bookPath: string, changes: ArcAssignment[]) => call<ArcChange[]>("set_chapter_arcs", { bookPath, changes }),
  /** Folds `sourceIds` into `targetId`; the answer is the undo record. */
  mergeArcs: (bookPath: string, targetId: number, sourceIds: number[]) => call<ArcMergeUndo>("merge_arcs", { bookPath, targetId, sourceIds }),
  undoArcMerge: (bookPath: string, undo: ArcMergeUndo) => call<null>("undo_arc_merge", { bookPath, undo }),

  // The review of an AI organise run's results.
  aiCandidates: (bookPath: string) => call<PendingCandidate[]>("ai_candidates", { bookPath }),
  aiChanges: (bookPath: string) => call<ChangeReview[]>("ai_changes", { bookPath }),
  arcProposals: (bookPath: string) => call<ArcProposalGroup[]>("arc_proposals", { bookPath }),
  aiConfirm: (bookPath: string, input: ConfirmInput) => call<ConfirmAnswer>("ai_confirm", { bookPath, input }),
  /** The record goes back exactly as `aiConfirm` answered it. */
  aiUndoConfirm: (bookPath: string, undo: ConfirmUndo) => call<null>("ai_undo_confirm", { bookPath, undo }),
  /** Answers the chapters' arcs before the decision, which `setChapterArcs` puts back. */
  decideArcProposals: (bookPath: string, accept: number[], reject: number[]) => call<ArcBefore[]>("decide_arc_proposals", { bookPath, accept, reject }),
  reopenArcProposals: (bookPath: string, ids: number[]) => call<null>("reopen_arc_proposals", { bookPath, ids }),

  // The foreshadow registry. Its edits carry the session of the view they were made on
  // and answer an undo token; pages send them through the foreshadow undo stack.
  foreshadowRegistry: (bookPath: string) => call<RegistryView>("foreshadow_registry", { bookPath }),
  /** The library page's first read: what it draws of the list `mode` and of chapters `from`…`to`. */
  foreshadowLibraryPage: (
    bookPath: string,
    request: {
      draftId?: number;
      mode: "fulfilled" | "pending";
      count: number;
      offset?: number;
      from: number;
      to: number;
      chapterId?: number;
      /** Only the cards and rows holding every part of this search (at most 100 characters). */
      query?: string;
      /** One card's rows from `rowOffset`: the card of `sceneId`, or the pending clues with no reveal. */
      sceneId?: number;
      rowOffset?: number;
      rowCount?: number;
      /** Also the place of this passage to check, or of the clue or reveal a page entry names, with its card. */
      focusAnchorId?: number;
      focusClueId?: number;
      focusSceneId?: number;
      focusMode?: "fulfilled" | "pending";
    },
  ) => call<LibraryPageRead>("foreshadow_library_page", { bookPath, ...request }),
  /** One page (at most 100) of the reveals these clues may be linked to, with the host's search (at most 100 characters). */
  foreshadowChoicePage: (
    bookPath: string,
    request: { draftId?: number; clueIds: number[]; count: number; offset?: number; query?: string; chapterId?: number; pending?: boolean; counts?: boolean },
  ) => call<ChoicePageRead>("foreshadow_library_choices", { bookPath, ...request }),
  /** Refuses when the reveal is no longer one of the clues' choices; else answers the registry's session. */
  foreshadowCheckChoice: (bookPath: string, request: { draftId?: number; clueIds: number[]; revealId: number }) =>
    call<{ session: string }>("foreshadow_library_choices", { bookPath, ...request }),
  foreshadowChapterRegistry: (bookPath: string, chapterId: number) => call<RegistryView>("foreshadow_chapter_registry", { bookPath, chapterId }),
  foreshadowUndo: (bookPath: string, undo: UndoToken) => call<null>("foreshadow_undo", { bookPath, undo }),
  foreshadowRedo: (bookPath: string, undo: UndoToken) => call<null>("foreshadow_redo", { bookPath, undo }),
  /** Answers the clue that the passage now belongs to. */
  foreshadowRegisterClue: (bookPath: string, session: string, passage: SourceInput) =>
    call<RegistryEditAnswer<number>>("foreshadow_register_clue", { bookPath, session, passage }),
  /** Answers the new reveal's id. */
  foreshadowMarkReveal: (bookPath: string, session: string, passage: SourceInput, title: string, clueIds: number[]) =>
    call<RegistryEditAnswer<number>>("foreshadow_mark_reveal", { bookPath, session, passage, title, clueIds }),
  foreshadowRenameReveal: (bookPath: string, session: string, revealId: number, title: string) =>
    call<RegistryEditAnswer>("foreshadow_rename_reveal", { bookPath, session, revealId, title }),
  foreshadowSplitPassage: (bookPath: string, session: string, clueId: number, anchorId: number) =>
    call<RegistryEditAnswer>("foreshadow_split_passage", { bookPath, session, clueId, anchorId }),
  foreshadowRepoint: (bookPath: string, session: string, anchorId: number, passage: SourceInput) =>
    call<RegistryEditAnswer>("foreshadow_repoint", { bookPath, session, anchorId, passage }),
  /** A null anchor takes every changed passage that can be found; answers how many were taken. */
  foreshadowAcceptCurrent: (bookPath: string, session: string, anchorId: number | null) =>
    call<RegistryEditAnswer<number>>("foreshadow_accept_current", { bookPath, session, anchorId }),
  foreshadowBindReveal: (bookPath: string, session: string, revealId: number, source: RevealSource) =>
    call<RegistryEditAnswer>("foreshadow_bind_reveal", { bookPath, session, revealId, source }),
  foreshadowRemoveReveal: (bookPath: string, session: string, revealId: number) =>
    call<RegistryEditAnswer>("foreshadow_remove_reveal", { bookPath, session, revealId }),
  /** Answers the target clue's id. */
  foreshadowMergeClues: (bookPath: string, session: string, sourceClueId: number, targetClueId: number) =>
    call<RegistryEditAnswer<number>>("foreshadow_merge_clues", { bookPath, session, sourceClueId, targetClueId }),
  foreshadowRemove: (bookPath: string, session: string, rows: RegistrySelection[], mode: RemoveMode) =>
    call<RegistryEditAnswer>("foreshadow_remove", { bookPath, session, rows, mode }),
  /** A null target unlinks the rows; answers the reveal they now lead to. */
  foreshadowAssign: (bookPath: string, session: string, rows: RegistrySelection[], target: AssignTarget | null) =>
    call<RegistryEditAnswer<{ revealId: number | null }>>("foreshadow_assign", { bookPath, session, rows, target }),
  /** Answers the clue's id. */
  foreshadowAddCluePassage: (bookPath: string, session: string, clueId: number, passage: SourceInput) =>
    call<RegistryEditAnswer<number>>("foreshadow_add_clue_passage", { bookPath, session, clueId, passage }),
  // Due chapters are no registry edits: each answers the value before, which sent back undoes it.
  /** A null due date clears it. */
  foreshadowDueSet: (bookPath: string, clueId: number, due: Partial<DueDate> | null) => call<DueDate>("foreshadow_due_set", { bookPath, clueId, due }),
  /** Without a due date the count starts at `chapterId`. */
  foreshadowDueShift: (bookPath: string, clueId: number, chapters: number, chapterId?: number) =>
    call<DueDate>("foreshadow_due_shift", given({ bookPath, clueId, chapters, chapterId })),
  foreshadowDueBatch: (bookPath: string, edits: DueEdit[]) => call<DueChange[]>("foreshadow_due_batch", { bookPath, edits }),
  /** Answers the flag before. */
  foreshadowDormantMute: (bookPath: string, clueId: number, muted: boolean) => call<boolean>("foreshadow_dormant_mute", { bookPath, clueId, muted }),

  // The foreshadow scan. The review commands take the public ids of the report
  // that `foreshadowState` handed out last and are registry edits.
  foreshadowEstimate: (bookPath: string, chapterIds: number[], previewOnly = false) =>
    call<ScanEstimate>("foreshadow_estimate", given({ bookPath, chapterIds, previewOnly: previewOnly || undefined })),
  foreshadowStart: (bookPath: string, chapterIds: number[], fingerprint: string, permit: number) =>
    call<null>("foreshadow_start", { bookPath, chapterIds, fingerprint, permit }),
  foreshadowState: (bookPath: string, progressOnly = false) =>
    call<ScanStateView>("foreshadow_state", given({ bookPath, progressOnly: progressOnly || undefined })),
  foreshadowCancel: (bookPath: string) => call<null>("foreshadow_cancel", { bookPath }),
  foreshadowSelect: (bookPath: string, sceneId: number, candidateId: number, selected: boolean) =>
    call<RegistryEditAnswer>("foreshadow_select", { bookPath, sceneId, candidateId, selected }),
  foreshadowAdd: (bookPath: string, sceneId: number, passage: SourceInput) =>
    call<RegistryEditAnswer>("foreshadow_add", { bookPath, sceneId, chapterId: passage.chapterId, quote: passage.quote, start: passage.start }),
  foreshadowRegisterScene: (bookPath: string, sceneId: number) => call<RegistryEditAnswer<number>>("foreshadow_register_scene", { bookPath, sceneId }),
  foreshadowRegisterAll: (bookPath: string, sceneIds: number[]) => call<RegistryEditAnswer<number[]>>("foreshadow_register_all", { bookPath, sceneIds }),

  ...memeApi,
  ...vidozodApi,
  ...scriptWeaveApi,
  ...storyWeaveApi,
  ...storyWeavePlanApi,
  ...scriptApi,
  ...storyboardApi,
  ...scriptPageApi,
} satisfies Record<string, Command>;

/** Hears "ai-progress", sent after every step of a run; the callback gets the book the run belongs to. */
export function onAiProgress(callback: (bookPath: string) => void): Subscription {
  return subscribe<{ bookPath?: unknown }>("ai-progress", (payload) => {
    if (typeof payload?.bookPath === "string") callback(payload.bookPath);
  });
}

/**
 * Commands between the main window and the inspiration orb. They concern
 * windows, not a draft, so they go straight to the transport.
 */
export const inspirationApi = {
  /** null: no close is waiting; otherwise whether the app should quit. */
  pendingClose: () => invoke("orb_pending_close") as Promise<boolean | null>,
  closeMain: (quit: boolean) => invoke("close_main_window", { quit }) as Promise<void>,
  orbFinishQuit: (saved: boolean) => invoke("orb_finish_quit", { saved }) as Promise<void>,
} satisfies Record<string, Command>;
