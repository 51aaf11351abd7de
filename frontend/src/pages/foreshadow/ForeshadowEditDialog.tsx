// The one dialog that edits how clues lead to reveals, from the library's
// cards and from the chapter margin: rename the current reveal, link the
// clues to an existing reveal, or to a new one made from its title. It sends
// no registry edit itself: the page that opened it turns the save request
// into its command.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { api } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import type { TitledVolume } from "../../bridge/wireChapters";
import type { RegistryView } from "../../bridge/wireForeshadow";
import { useAppStore } from "../../store/appStore";
import type { PickerFilter } from "./ChapterPicker";
import { EditSummary } from "./EditSummary";
import { availableTabs, currentReveal, dialogTitle, firstTab, subjectClueIds, tabLabel, type EditSubject, type EditTab, type SaveRequest } from "./editSubject";
import { RevealPicker } from "./RevealPicker";
import { choiceMatches, revealChoices, type ChapterTable, type RevealChoice } from "./revealChoices";
import { enterKey, escapeKey } from "./keys";
import { useChoicePages, type ChoicePageSource } from "./useChoicePages";
import "./editDialog.css";

export { availableTabs, dialogTitle, firstTab } from "./editSubject";
export type { EditAnswer, EditSubject, EditTab, SaveRequest, SubjectClue, SubjectReveal } from "./editSubject";

export const BOOK_SWITCHED_TEXT = "书稿已切换，请重新操作。";

export interface ForeshadowEditDialogProps {
  bookPath: string;
  chapters: ChapterTable;
  volumes: TitledVolume[];
  subject: EditSubject;
  unit?: string;
  busy?: boolean;
  /** Reads the reveal choices page by page from the host; else the whole registry is read and chosen from here. */
  choicePages?: ChoicePageSource;
  /** Resolves when the edit was written; a rejection carries the failure shown in the dialog. */
  onSave: (request: SaveRequest) => Promise<void>;
  onClose: () => void;
}

export function ForeshadowEditDialog({
  bookPath,
  chapters: given,
  volumes,
  subject,
  unit = "章",
  busy = false,
  choicePages,
  onSave,
  onClose,
}: ForeshadowEditDialogProps) {
  const reveal = currentReveal(subject);
  const tabs = availableTabs(subject);
  const [tab, setTab] = useState<EditTab>(firstTab(subject));
  const [title, setTitle] = useState(reveal?.story.title ?? "");
  const [newTitle, setNewTitle] = useState("");
  const [chosen, setChosen] = useState<number | null>(null);
  const [registry, setRegistry] = useState<RegistryView | null>(null);
  const [readError, setReadError] = useState<string | null>(null);
  const [reading, setReading] = useState(false);
  const [readCount, setReadCount] = useState(0);
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<PickerFilter>(null);
  const [picking, setPicking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const opened = useRef(useAppStore.getState());
  const alive = useRef(true);
  useEffect(() => () => void (alive.current = false), []);

  // Reads wait for the page's pending saves to be written, and then for the book to be the one opened.
  const readable = async () => {
    await useAppStore.getState().flushPending();
    const now = useAppStore.getState();
    const then = opened.current;
    if (now.book?.path !== bookPath || then.book?.path !== bookPath || now.bookRevision !== then.bookRevision || now.draftId !== then.draftId) {
      throw BOOK_SWITCHED_TEXT;
    }
  };
  const clueIds = useMemo(() => subjectClueIds(subject), [subject]);
  const paged = useChoicePages({
    source: tab === "relation" ? (choicePages ?? null) : null,
    ready: readable,
    clueIds,
    given,
    search,
    filter,
    picking,
    generation: readCount,
  });
  const chapters = choicePages ? paged.chapters : given;

  // Without pages the relation tab reads the whole registry afresh.
  useEffect(() => {
    if (tab !== "relation" || choicePages) return;
    let live = true;
    setReading(true);
    setReadError(null);
    void (async () => {
      try {
        await readable();
        const got = await api.foreshadowRegistry(bookPath);
        if (!live) return;
        setRegistry(got);
      } catch (failure) {
        if (live) setReadError(errorText(failure));
      } finally {
        if (live) setReading(false);
      }
    })();
    return () => void (live = false);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- read again on a tab switch or a retry
  }, [tab, bookPath, readCount, choicePages]);

  const whole = useMemo(() => (registry ? revealChoices(registry, clueIds, chapters, unit) : null), [registry, clueIds, chapters, unit]);
  const found = choicePages ? paged.found : whole;
  const visible = useMemo(() => {
    if (choicePages) return paged.shown;
    if (!whole) return [];
    return whole.choices.filter((c) => choiceMatches(c, search) && (filter === null || (filter === "pending" ? c.chapterId === null : c.chapterId === filter)));
  }, [choicePages, paged.shown, whole, search, filter]);
  const chosenChoice: RevealChoice | null = visible.find((c) => c.id === chosen) ?? null;

  const request = (): SaveRequest | null => {
    if (tab === "title") {
      const t = title.trim();
      if (!reveal || t === "" || t === reveal.story.title.trim()) return null;
      return { kind: "rename", revealId: reveal.story.id, title: t };
    }
    if (tab === "create") {
      const t = newTitle.trim();
      return t === "" ? null : { kind: "assign", target: { title: t } };
    }
    return chosenChoice ? { kind: "assign", target: { revealId: chosenChoice.id } } : null;
  };
  const ready = request() !== null && !busy && !saving;

  const switchTab = (next: EditTab) => {
    if (busy || saving || next === tab) return;
    setTab(next);
    setChosen(null);
    setRegistry(null);
    setError(null);
    setReadError(null);
    setPicking(false);
  };
  const tabKeys = (e: ReactKeyboardEvent) => {
    const at = tabs.indexOf(tab);
    const to =
      e.key === "ArrowRight" || e.key === "ArrowDown"
        ? (at + 1) % tabs.length
        : e.key === "ArrowLeft" || e.key === "ArrowUp"
          ? (at - 1 + tabs.length) % tabs.length
          : e.key === "Home"
            ? 0
            : e.key === "End"
              ? tabs.length - 1
              : -1;
    if (to < 0) return;
    e.preventDefault();
    switchTab(tabs[to]);
  };

  const save = async () => {
    const r = request();
    if (!r || !ready) return;
    setSaving(true);
    setError(null);
    try {
      await onSave(r);
      if (alive.current) onClose();
    } catch (failure) {
      if (alive.current) setError(errorText(failure));
    } finally {
      if (alive.current) setSaving(false);
    }
  };
  const close = () => {
    if (busy || saving) return;
    onClose();
  };
  const saveLabel = saving ? "正在保存…" : tab === "title" ? "保存标题" : tab === "relation" ? (reveal ? "换成这个" : "用这个揭示") : "添加揭示";

  // Portalled: the margin's lane makes a stacking context the editor would cover.
  return createPortal(
    <div
      className="fs-edit-shade"
      onKeyDown={(e) => {
        if (!escapeKey(e)) return;
        e.stopPropagation();
        if (picking) setPicking(false);
        else close();
      }}
    >
      <div className="fs-edit-dialog" role="dialog" aria-label={dialogTitle(subject)} aria-modal="true">
        <h3>{dialogTitle(subject)}</h3>
        <EditSummary subject={subject} reveal={reveal} tab={tab} chapters={chapters} unit={unit} />
        {tabs.length > 0 && (
          <div className="fs-edit-tabs" role="tablist" aria-label="伏笔揭示操作" onKeyDown={tabKeys}>
            {tabs.map((t) => (
              <button
                key={t}
                type="button"
                role="tab"
                aria-selected={t === tab}
                tabIndex={t === tab ? 0 : -1}
                disabled={(busy || saving) && t !== tab}
                onClick={() => switchTab(t)}
              >
                {tabLabel(t, reveal !== null)}
              </button>
            ))}
          </div>
        )}
        <div className="fs-edit-panel" role={tabs.length > 0 ? "tabpanel" : undefined}>
          {tab === "title" && (
            <>
              <label className="fs-edit-field">
                揭示标题
                <input value={title} autoFocus onChange={(e) => setTitle(e.target.value)} onKeyDown={(e) => enterKey(e) && void save()} />
              </label>
              <p className="fs-edit-hint">用到这个揭示的伏笔，都会跟着改。</p>
            </>
          )}
          {tab === "create" && (
            <>
              <label className="fs-edit-field">
                新揭示的标题
                <input
                  value={newTitle}
                  autoFocus
                  placeholder="例如：船队重返雾港"
                  onChange={(e) => setNewTitle(e.target.value)}
                  onKeyDown={(e) => enterKey(e) && void save()}
                />
              </label>
              <p className="fs-edit-hint">先起个标题就行，写到那里再绑定正文。</p>
            </>
          )}
          {tab === "relation" && (
            <RevealPicker
              chapters={chapters}
              volumes={volumes}
              unit={unit}
              hasReveal={reveal !== null}
              found={found}
              visible={visible}
              chosen={chosen}
              onChoose={setChosen}
              search={search}
              onSearch={setSearch}
              filter={filter}
              onFilter={setFilter}
              picking={picking}
              onPicking={setPicking}
              reading={choicePages ? paged.reading : reading}
              readError={choicePages ? paged.readError : readError}
              pages={choicePages ? paged : undefined}
              onReread={() => setReadCount((n) => n + 1)}
              onSwitchTab={switchTab}
            />
          )}
        </div>
        {error && <p role="alert">{error}</p>}
        <div className="fs-edit-buttons">
          <button type="button" disabled={busy || saving} onClick={close}>
            取消
          </button>
          <button type="button" className="is-primary" disabled={!ready} onClick={() => void save()}>
            {saveLabel}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
