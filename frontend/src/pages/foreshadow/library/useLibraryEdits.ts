// The foreshadow library's edits: the edit runner, which sends each edit
// with the session of the view on screen, the dialogs that ask for them, and
// the passage host the cards' passages edit through.
import { useCallback, useEffect, useRef, useState } from "react";
import { api } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import type { AnchorView, RegistryEditAnswer, RegistrySelection } from "../../../bridge/wireForeshadow";
import { useAppStore } from "../../../store/appStore";
import type { Page } from "../../../store/pages";
import type { EditSubject, SaveRequest } from "../ForeshadowEditDialog";
import type { PassageHost, PassageLocation } from "../passage/passageHost";
import type { PickerChapter } from "../passage/PassagePicker";
import { runForeshadowEdit } from "../undoStack";
import type { ChoicePageSource } from "../useChoicePages";
import type { CardActions } from "./LibraryCard";
import type { LibraryData } from "./libraryData";
import { rowKeyText, type LibraryModel, type Scene } from "./model";
import type { LibraryView } from "./useLibraryView";

export const RUNNER_REFUSED = "伏笔已变化，请重新打开后操作。";
export const CHOICE_GONE = "可选的揭示已变化，请重新打开后选择。";

type Dialog =
  | { kind: "edit"; subject: EditSubject; rows: RegistrySelection[] }
  | { kind: "deleteRows"; rows: RegistrySelection[] }
  | { kind: "deleteTitle"; scene: Scene }
  | { kind: "bind"; scene: Scene };

const store = () => useAppStore.getState();

export interface LibraryEditsInput {
  bookPath: string;
  draftId: number;
  unit: string;
  data: LibraryData | null;
  model: LibraryModel | null;
  stale: boolean;
  readError: string | null;
  reload: () => void;
  isCurrent: () => boolean;
  isShown: () => boolean;
  view: LibraryView;
}

export function useLibraryEdits({ bookPath, draftId, unit, data, model, stale, readError, reload, isCurrent, isShown, view }: LibraryEditsInput) {
  const { filter, mode, setSelection } = view;
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const [editError, setEditError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const pageBusy = busy || stale;
  // A first read names only some chapters: the bind dialog, which offers every one, reads the catalogue when it opens.
  const [catalogue, setCatalogue] = useState<PickerChapter[] | null>(null);
  const binding = dialog?.kind === "bind";
  const wantsCatalogue = binding && !!data?.preview && catalogue === null;
  useEffect(() => {
    if (!binding) setCatalogue(null);
  }, [binding]);
  useEffect(() => {
    if (!wantsCatalogue) return;
    api.listVolumeTitles(bookPath, unit === "集" ? draftId : undefined).then(
      (volumes) => isCurrent() && setCatalogue(volumes.flatMap((v) => v.chapters)),
      (failure) => isCurrent() && setEditError(errorText(failure)),
    );
  }, [wantsCatalogue, bookPath, unit, draftId, isCurrent]);

  // The edit dialog's reveal choices, a page at a time, chosen and searched by the host.
  const choicePages: ChoicePageSource = useCallback(
    (ask) => api.foreshadowChoicePage(bookPath, { ...(unit === "集" ? { draftId } : {}), ...ask }),
    [bookPath, unit, draftId],
  );

  // The edit runner.
  const runEdit = async <T>(
    send: (session: string) => Promise<RegistryEditAnswer<T>>,
    toast: string,
    keepSelection = false,
  ): Promise<{ done: boolean; result?: T }> => {
    if (!data || running.current || readError || !isShown() || data.version !== store().foreshadowVersion) return { done: false };
    running.current = true;
    setBusy(true);
    setEditError(null);
    try {
      const result = await runForeshadowEdit(bookPath, () => send(data.registry.session), undefined, toast);
      if (isCurrent() && !keepSelection) setSelection(new Set());
      return { done: true, result };
    } catch (failure) {
      if (isCurrent()) setEditError(errorText(failure));
      throw failure;
    } finally {
      running.current = false;
      if (isCurrent()) setBusy(false);
    }
  };
  const quietly = (send: (session: string) => Promise<RegistryEditAnswer<unknown>>, toast: string, keepSelection = false) =>
    runEdit(send, toast, keepSelection).catch(() => ({ done: false }));

  const host: PassageHost = {
    bookPath,
    session: data?.registry.session ?? "",
    draftId,
    unit: unit as "章" | "集",
    chapters: (data?.preview && catalogue) || model?.order || [],
    filteredChapterId: filter,
    busy: pageBusy,
    runEdit: (send, toast) => {
      const keep = toast === "已采用现在的文字" || toast === "已改为找到的原文";
      return quietly(() => send(), toast, keep);
    },
    storeState: (location: PassageLocation) => {
      const anchorChapter = location.clueId !== undefined ? (model?.clues.get(location.clueId)?.passages[0]?.chapterId ?? null) : null;
      const chapterId = filter ?? anchorChapter;
      const entry: Page = { view: "tools", tool: "foreshadow" };
      if (chapterId !== null) entry.chapterId = chapterId;
      if (location.sceneId !== null) entry.sceneId = location.sceneId;
      if (location.clueId !== undefined) entry.clueId = location.clueId;
      if (mode === "pending") entry.mode = "pending";
      store().rememberPage(bookPath, entry, true);
    },
    reload,
    isCurrent: isShown,
  };

  const actions: CardActions = {
    pin: () => undefined,
    toggleRow: (row) =>
      setSelection((s) => {
        const next = new Set(s);
        const k = rowKeyText(row.key);
        if (next.has(k)) next.delete(k);
        else next.add(k);
        return next;
      }),
    renamePlanned: async (scene, title) => {
      const r = await quietly((session) => api.foreshadowRenameReveal(bookPath, session, scene.entry.id, title), "已修改待揭示标题", true);
      return r.done;
    },
    deleteTitle: (scene) => (setEditError(null), setDialog({ kind: "deleteTitle", scene })),
    bind: (scene) => (setEditError(null), setDialog({ kind: "bind", scene })),
    changeReveal: (row, scene) => {
      setEditError(null);
      setDialog({
        kind: "edit",
        rows: [row.key],
        subject: {
          kind: "clue",
          clue: { id: row.clue.entry.id, passages: row.clue.passages },
          ...(scene ? { reveal: { story: scene.entry, source: scene.passage } } : {}),
          fromRegistry: true,
        },
      });
    },
    unlink: (row) => void quietly((session) => api.foreshadowRemove(bookPath, session, [row.key], "links"), "已解除这条对应"),
    deleteRow: (row) => (setEditError(null), setDialog({ kind: "deleteRows", rows: [row.key] })),
    split: (row, anchor: AnchorView) =>
      void quietly((session) => api.foreshadowSplitPassage(bookPath, session, row.clue.entry.id, anchor.id), `拆出的条目没有预计揭示${unit}`),
  };

  // The edit dialog's save request as commands.
  const saveEdit = async (rows: RegistrySelection[], subject: EditSubject, request: SaveRequest): Promise<void> => {
    let outcome: { done: boolean };
    if (request.kind === "rename") {
      outcome = await runEdit((session) => api.foreshadowRenameReveal(bookPath, session, request.revealId, request.title), "已修改揭示标题", true);
    } else if ("title" in request.target) {
      const title = request.target.title;
      const sent = subject.kind === "clue" ? [{ clueId: subject.clue.id, revealId: null }] : rows;
      outcome = await runEdit((session) => api.foreshadowAssign(bookPath, session, sent, { title }), "已添加对应揭示");
    } else {
      const revealId = request.target.revealId;
      const clueIds = [...new Set(rows.map((r) => r.clueId))];
      outcome = await runEdit(async () => {
        // The host refuses a reveal no longer among the choices.
        const fresh = await api.foreshadowCheckChoice(bookPath, { ...(unit === "集" ? { draftId } : {}), clueIds, revealId });
        return api.foreshadowAssign(bookPath, fresh.session, rows, { revealId });
      }, "已保存伏笔对应");
    }
    if (!outcome.done) throw RUNNER_REFUSED;
  };

  const confirmDelete = async (run: () => Promise<{ done: boolean }>) => {
    const r = await run();
    if (r.done && isCurrent()) setDialog(null);
  };

  return { dialog, setDialog, editError, setEditError, busy, pageBusy, quietly, host, actions, saveEdit, confirmDelete, choicePages, wantsCatalogue };
}

export type LibraryEdits = ReturnType<typeof useLibraryEdits>;
