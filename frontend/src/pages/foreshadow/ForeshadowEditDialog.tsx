// The one dialog that edits how clues lead to reveals, from the library's
// cards and from the chapter margin: rename the current reveal, link the
// clues to an existing reveal, or to a new one made from its title. It sends
// no registry edit itself: the page that opened it turns the save request
// into its command.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { api } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import type { CatalogueVolume } from "../../bridge/wireChapters";
import type { AnchorView, RegistryView, RevealView } from "../../bridge/wireForeshadow";
import { useAppStore } from "../../store/appStore";
import { ChapterPicker, type PickerFilter } from "./ChapterPicker";
import { choiceMatches, revealChoices, tableLabel, type ChapterTable, type RevealChoice } from "./revealChoices";
import { enterKey, escapeKey } from "./keys";
import "./editDialog.css";

export const BOOK_SWITCHED_TEXT = "书稿已切换，请重新操作。";

export interface SubjectClue {
  id: number;
  passages: AnchorView[];
}

export interface SubjectReveal {
  story: RevealView;
  source: AnchorView | null;
}

export type EditSubject =
  | { kind: "batch"; clues: SubjectClue[]; replacing: number }
  | { kind: "clue"; clue: SubjectClue; reveal?: SubjectReveal; fromRegistry: boolean }
  | { kind: "reveal"; reveal: SubjectReveal; sources: AnchorView[] };

export type SaveRequest = { kind: "rename"; revealId: number; title: string } | { kind: "assign"; target: { title: string } | { revealId: number } };
/** The older name of a save request, as the margin knows it. */
export type EditAnswer = SaveRequest;

export type EditTab = "title" | "relation" | "create";

export interface ForeshadowEditDialogProps {
  bookPath: string;
  chapters: ChapterTable;
  volumes: CatalogueVolume[];
  subject: EditSubject;
  unit?: string;
  busy?: boolean;
  /** Resolves when the edit was written; a rejection carries the failure shown in the dialog. */
  onSave: (request: SaveRequest) => Promise<void>;
  onClose: () => void;
}

const currentReveal = (s: EditSubject): SubjectReveal | null => (s.kind === "batch" ? null : (s.reveal ?? null));

export function availableTabs(s: EditSubject): EditTab[] {
  if (s.kind === "reveal") return [];
  return currentReveal(s) ? ["title", "relation", "create"] : ["relation", "create"];
}

export function firstTab(s: EditSubject): EditTab {
  if (s.kind === "reveal") return "title";
  if (s.kind === "batch" || s.fromRegistry) return "relation";
  return currentReveal(s) ? "title" : "create";
}

export function dialogTitle(s: EditSubject): string {
  if (s.kind === "batch") return `给 ${s.clues.length} 条伏笔安排揭示`;
  if (s.kind === "reveal") return "修改揭示标题";
  return s.reveal ? "编辑伏笔揭示" : "安排揭示";
}

const subjectClueIds = (s: EditSubject) => (s.kind === "batch" ? s.clues.map((c) => c.id) : s.kind === "clue" ? [s.clue.id] : []);

function tabLabel(tab: EditTab, hasReveal: boolean): string {
  if (tab === "title") return "改标题";
  if (tab === "relation") return hasReveal ? "换揭示" : "选已有的";
  return hasReveal ? "加揭示" : "写个新的";
}

function passageProblem(p: AnchorView | null, noun: string): string | null {
  if (!p) return null;
  if (p.state === "deleted") return "已删除";
  if (p.state === "changed") return p.live ? "原文已改动" : `${noun}已改动，位置待确认`;
  return p.live ? null : `${noun}待核对`;
}

interface Line {
  key: string;
  icon: string;
  chapter: string;
  text: string;
  fate?: string;
  problem: string | null;
}

export function ForeshadowEditDialog({ bookPath, chapters, volumes, subject, unit = "章", busy = false, onSave, onClose }: ForeshadowEditDialogProps) {
  const entries = unit === "集" ? "剧集" : "章节";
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

  // The relation tab reads the whole registry afresh, once the page's pending saves are written.
  useEffect(() => {
    if (tab !== "relation") return;
    let live = true;
    setReading(true);
    setReadError(null);
    void (async () => {
      try {
        const s = useAppStore.getState();
        await s.flushPending();
        const now = useAppStore.getState();
        const then = opened.current;
        if (now.book?.path !== bookPath || then.book?.path !== bookPath || now.bookRevision !== then.bookRevision || now.draftId !== then.draftId) {
          throw BOOK_SWITCHED_TEXT;
        }
        const view = await api.foreshadowRegistry(bookPath);
        if (live) setRegistry(view);
      } catch (failure) {
        if (live) setReadError(errorText(failure));
      } finally {
        if (live) setReading(false);
      }
    })();
    return () => void (live = false);
  }, [tab, bookPath, readCount]);

  const clueIds = useMemo(() => subjectClueIds(subject), [subject]);
  const found = useMemo(() => (registry ? revealChoices(registry, clueIds, chapters, unit) : null), [registry, clueIds, chapters, unit]);
  const visible = useMemo(() => {
    if (!found) return [];
    return found.choices.filter((c) => choiceMatches(c, search) && (filter === null || (filter === "pending" ? c.chapterId === null : c.chapterId === filter)));
  }, [found, search, filter]);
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

  const chapterText = (p: AnchorView | null, noun: string) => {
    if (!p) return "待揭示";
    const c = chapters.get(p.chapterId);
    if (c) return `第 ${c.number} ${unit}`;
    return p.chapterTitle || noun;
  };
  const clueLine = (c: SubjectClue): Line => {
    const first = c.passages[0] ?? null;
    const more = c.passages.length > 1 ? ` 等 ${c.passages.length} 处` : "";
    return { key: `c${c.id}`, icon: "◆", chapter: chapterText(first, "伏笔"), text: (first?.quote ?? "") + more, problem: passageProblem(first, "原文") };
  };
  const revealLine = (r: SubjectReveal, fate?: string): Line => ({
    key: `r${r.story.id}`,
    icon: "◇",
    chapter: r.source ? chapterText(r.source, "揭示") : "待揭示",
    text: r.story.title,
    fate,
    problem: passageProblem(r.source, "揭示原文"),
  });
  const summary: Line[] = [];
  let more: string | null = null;
  const clueList = subject.kind === "batch" ? subject.clues : subject.kind === "clue" ? [subject.clue] : [];
  if (subject.kind === "reveal") {
    summary.push(revealLine(subject.reveal));
    for (const p of subject.sources.slice(0, 3))
      summary.push({ key: `a${p.id}`, icon: "◆", chapter: chapterText(p, "伏笔"), text: p.quote, problem: passageProblem(p, "原文") });
    if (subject.sources.length > 3) more = `还有 ${subject.sources.length - 3} 处`;
  } else {
    for (const c of clueList.slice(0, 3)) summary.push(clueLine(c));
    if (clueList.length > 3) more = `还有 ${clueList.length - 3} 条`;
  }

  const saveLabel = saving ? "正在保存…" : tab === "title" ? "保存标题" : tab === "relation" ? (reveal ? "换成这个" : "用这个揭示") : "添加揭示";
  const filterLabel = filter === null ? `全部${entries}` : filter === "pending" ? "待揭示" : `第 ${chapters.get(filter)?.number ?? "?"} ${unit}`;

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
        <section className="fs-edit-summary" aria-label="正在编辑的伏笔与揭示">
          <ul>
            {summary.map((l) => (
              <li key={l.key}>
                <span aria-hidden="true">{l.icon}</span> <span className="fs-edit-chapter">{l.chapter}</span> <span className="fs-edit-text">{l.text}</span>
                {l.problem && <span className="fs-edit-problem"> {l.problem}</span>}
              </li>
            ))}
            {subject.kind === "clue" &&
              (reveal ? (
                (() => {
                  const l = revealLine(reveal, tab === "relation" ? "会被换掉" : tab === "create" ? "会留着" : undefined);
                  return (
                    <li key={l.key}>
                      <span aria-hidden="true">{l.icon}</span> <span className="fs-edit-chapter">{l.chapter}</span>{" "}
                      <span className="fs-edit-text">{l.text}</span>
                      {l.fate && <span className="fs-edit-fate"> {l.fate}</span>}
                      {l.problem && <span className="fs-edit-problem"> {l.problem}</span>}
                    </li>
                  );
                })()
              ) : (
                <li className="fs-edit-none">还没安排揭示</li>
              ))}
          </ul>
          {more && <p className="fs-edit-more">{more}</p>}
          {subject.kind === "batch" && subject.replacing > 0 && <p className="fs-edit-more">其中 {subject.replacing} 条已有揭示，会换成这次安排的。</p>}
        </section>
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
            <>
              <div className="fs-edit-filters" role="group" aria-label="筛选已有揭示">
                <input
                  type="search"
                  aria-label={`搜标题、原文或${entries}`}
                  placeholder={`搜标题、原文或${entries}`}
                  value={search}
                  onChange={(e) => setSearch(e.target.value)}
                  onKeyDown={(e) => enterKey(e) && e.preventDefault()}
                />
                <button type="button" aria-expanded={picking} onClick={() => setPicking((p) => !p)}>
                  {filterLabel}
                </button>
              </div>
              {picking && found && (
                <ChapterPicker
                  chapters={chapters}
                  volumes={volumes}
                  choices={found.choices.filter((c) => choiceMatches(c, search))}
                  start={found.start}
                  clueChapters={found.clueChapters}
                  unit={unit}
                  searching={search.trim() !== ""}
                  filter={filter}
                  onFilter={(f) => {
                    setFilter(f);
                    setPicking(false);
                  }}
                  onClose={() => setPicking(false)}
                />
              )}
              {reading && <p className="fs-edit-hint">正在读取已有揭示…</p>}
              {readError && (
                <p role="alert">
                  {readError}{" "}
                  <button type="button" onClick={() => setReadCount((n) => n + 1)}>
                    重新读取
                  </button>
                </p>
              )}
              {found && !reading && found.choices.length === 0 && (
                <p className="fs-edit-empty">
                  还没有别的揭示可选{" "}
                  <button type="button" onClick={() => switchTab("create")}>
                    {reveal ? "加一条揭示" : "写个新的"}
                  </button>
                </p>
              )}
              {found && !reading && found.choices.length > 0 && visible.length === 0 && (
                <p className="fs-edit-empty">
                  没有符合的揭示{" "}
                  <button
                    type="button"
                    onClick={() => {
                      setSearch("");
                      setFilter(null);
                    }}
                  >
                    看全部
                  </button>
                </p>
              )}
              {visible.length > 0 && (
                <div className="fs-edit-choices" role="listbox" aria-label="选一个揭示">
                  {visible.map((c) => (
                    <div
                      key={c.id}
                      role="option"
                      tabIndex={0}
                      aria-selected={c.id === chosen}
                      className={c.id === chosen ? "fs-edit-choice is-chosen" : "fs-edit-choice"}
                      onClick={() => setChosen(c.id)}
                      onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && (e.preventDefault(), setChosen(c.id))}
                    >
                      <span aria-hidden="true">◇</span> <strong>{c.title}</strong>{" "}
                      <span className="fs-edit-chapter" title={c.chapterId === null ? undefined : tableLabel(chapters, c.chapterId, unit)}>
                        {c.chapterId === null ? "待揭示" : `第 ${c.chapter} ${unit}`}
                      </span>
                      {c.state === "changed" && <span className="fs-edit-problem"> 原文已改动</span>}
                      {c.quote && <span className="fs-edit-quote">{c.quote}</span>}
                    </div>
                  ))}
                </div>
              )}
            </>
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
