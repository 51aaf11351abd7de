// The due-date control of a clue. In its margin form it wraps the clue's
// note, gives it a summary line and its own buttons (postpone, set, clear,
// mute the dormancy reminder); in its registry form (the library's cards) one
// button opens the due dialog, which holds every action. Each change offers
// "撤销".
import { useState, type ReactNode } from "react";
import { api } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import type { DueDate } from "../../bridge/wireForeshadow";
import { useAppStore } from "../../store/appStore";
import { enterKey } from "./keys";
import { dueChapterDeleted, dueLabel, duePosition, type DueFinding } from "../write/foreshadow/marginLayout";
import type { ChapterNumbering } from "../write/foreshadow/tracking";

const store = () => useAppStore.getState();

export const DUE_MAX = 99999;

export interface ClueDueParts {
  summary: string;
  buttons: ReactNode;
  dueDeleted: boolean;
}

export interface ClueDueControlProps {
  clueId: number;
  bookPath: string;
  chapterId: number;
  numbering: ChapterNumbering;
  date: DueDate;
  finding: DueFinding | null;
  revealTitles: string[];
  unit: string;
  disabled?: boolean;
  form?: "margin" | "registry";
  children: (parts: ClueDueParts) => ReactNode;
}

const hasDate = (d: DueDate) => d.chapterId !== null || d.ordinal !== null || d.source !== null;

/** A due date as `foreshadow_due_set` takes it back; null clears. */
const asDue = (d: DueDate): Partial<DueDate> | null =>
  d.chapterId !== null ? { chapterId: d.chapterId } : d.ordinal !== null ? { ordinal: d.ordinal, source: d.source ?? "author" } : null;

/** The ordinal typed into the due dialog, when it is a whole number in range. */
export function readDueOrdinal(text: string): number | null {
  if (!/^\s*\d{1,5}\s*$/.test(text)) return null;
  const n = Number(text);
  return n >= 1 && n <= DUE_MAX ? n : null;
}

export function ClueDueControl({
  clueId,
  bookPath,
  chapterId,
  numbering,
  date,
  finding,
  revealTitles,
  unit,
  disabled,
  form = "margin",
  children,
}: ClueDueControlProps) {
  const [asking, setAsking] = useState(false);
  const [typed, setTyped] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const here = numbering.get(chapterId)?.number ?? null;
  const position = duePosition(date, numbering);

  /** Runs one change; its notice undoes it while the book is unchanged. */
  const change = async (run: () => Promise<() => Promise<unknown>>, notice: string) => {
    const book = store().book?.path;
    const revision = store().bookRevision;
    const same = () => store().book?.path === book && store().bookRevision === revision;
    setBusy(true);
    try {
      const undo = await run();
      if (!same()) return true;
      store().foreshadowChanged(bookPath);
      store().showToast({
        text: notice,
        module: "foreshadow",
        action: {
          label: "撤销",
          run: () => {
            if (!same()) return;
            void undo().then(
              () => store().foreshadowChanged(bookPath),
              (failure) => same() && store().showToast(errorText(failure)),
            );
          },
        },
      });
      return true;
    } catch (failure) {
      if (same()) store().showToast(errorText(failure));
      return false;
    } finally {
      setBusy(false);
    }
  };
  const restore = (before: DueDate) => () => api.foreshadowDueSet(bookPath, clueId, asDue(before));

  const shift = async (n: number) => {
    const base = position ?? here;
    if (base === null) return;
    const done = await change(async () => restore(await api.foreshadowDueShift(bookPath, clueId, n, chapterId)), `已延后到第 ${base + n} ${unit}`);
    if (done) setAsking(false);
  };
  const save = async () => {
    const n = readDueOrdinal(typed);
    if (n === null) return;
    setError(null);
    const done = await change(async () => restore(await api.foreshadowDueSet(bookPath, clueId, { ordinal: n, source: "author" })), `预计第 ${n} ${unit}揭示`);
    if (done) setAsking(false);
  };
  const clear = async () => {
    const done = await change(async () => restore(await api.foreshadowDueSet(bookPath, clueId, null)), `已清除预计揭示${unit}`);
    if (done) setAsking(false);
  };
  const mute = () =>
    void change(async () => {
      const before = await api.foreshadowDormantMute(bookPath, clueId, true);
      return () => api.foreshadowDormantMute(bookPath, clueId, before);
    }, "已关闭这条伏笔的久未提及提醒");

  const off = disabled || busy;
  const buttons = (
    <div className="clue-due-buttons" role="group" aria-label="预计揭示">
      {(position !== null || here !== null) && (
        <>
          <button type="button" disabled={off} onClick={() => void shift(1)}>
            延后 1 {unit}
          </button>
          <button type="button" disabled={off} onClick={() => void shift(3)}>
            延后 3 {unit}
          </button>
        </>
      )}
      <button
        type="button"
        disabled={off}
        onClick={() => {
          setTyped(position !== null ? String(position) : "");
          setAsking(true);
        }}
      >
        预计揭示{unit}
      </button>
      {hasDate(date) && (
        <button type="button" disabled={off} onClick={() => void clear()}>
          清除
        </button>
      )}
      {finding?.kind === "dormant" && (
        <button type="button" disabled={off} onClick={mute}>
          不用提醒
        </button>
      )}
    </div>
  );
  const open = () => {
    setTyped(position !== null ? String(position) : "");
    setAsking(true);
  };
  if (form === "registry") {
    const opener = (
      <div className="clue-due-buttons" role="group" aria-label="预计揭示">
        <button type="button" disabled={off} onClick={open}>
          {hasDate(date) ? `改预计${unit}` : `预计揭示${unit}`}
        </button>
      </div>
    );
    const ask = `预计第几${unit}揭示`;
    return (
      <div className="clue-due-control">
        {children({ summary: dueLabel(date, numbering, unit, null), buttons: opener, dueDeleted: dueChapterDeleted(date, numbering) })}
        {asking && (
          <div
            className="clue-due-dialog"
            role="dialog"
            aria-label={`预计揭示${unit}`}
            onKeyDown={(e) => e.key === "Escape" && (e.stopPropagation(), setAsking(false))}
          >
            {revealTitles.length > 0 && <p className="clue-due-reveals">{revealTitles.join("、")}</p>}
            <label>
              {ask}
              <input inputMode="numeric" value={typed} autoFocus onChange={(e) => setTyped(e.target.value)} onKeyDown={(e) => enterKey(e) && void save()} />
            </label>
            <div className="clue-due-dialog-buttons">
              {position !== null && (
                <>
                  <button type="button" disabled={off} onClick={() => void shift(1)}>
                    延后 1 {unit}
                  </button>
                  <button type="button" disabled={off} onClick={() => void shift(3)}>
                    延后 3 {unit}
                  </button>
                </>
              )}
              {hasDate(date) && (
                <button type="button" disabled={off} onClick={() => void clear()}>
                  清除
                </button>
              )}
              <button type="button" onClick={() => setAsking(false)}>
                取消
              </button>
              <button type="button" disabled={off || readDueOrdinal(typed) === null} onClick={() => void save()}>
                保存预计{unit}
              </button>
            </div>
          </div>
        )}
      </div>
    );
  }
  return (
    <div className="clue-due-control">
      {children({ summary: dueLabel(date, numbering, unit, finding), buttons, dueDeleted: dueChapterDeleted(date, numbering) })}
      {asking && (
        <div className="clue-due-dialog" role="dialog" aria-label={`预计揭示${unit}`}>
          {revealTitles.length > 0 && <p className="clue-due-reveals">{revealTitles.join("、")}</p>}
          <label>
            第
            <input inputMode="numeric" value={typed} autoFocus onChange={(e) => setTyped(e.target.value)} onKeyDown={(e) => enterKey(e) && void save()} />
            {unit}
          </label>
          {error && <p role="alert">{error}</p>}
          <div className="clue-due-dialog-buttons">
            <button type="button" onClick={() => setAsking(false)}>
              取消
            </button>
            <button type="button" disabled={off || readDueOrdinal(typed) === null} onClick={() => void save()}>
              保存预计{unit}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
