// A clue's note in the margin: its reveal, its due state, and in its open
// detail the reveals it leads to; a drop target for passages and other clues.
import type { ReactNode } from "react";
import type { RegistrySelection } from "../../../bridge/wireForeshadow";
import { openPage } from "../../../store/navigation";
import { ClueDueControl } from "../../foreshadow/ClueDueControl";
import { clueStatus, dueChapterDeleted, dueFinding, mainReveal, revealPlace, type ClueNote, type Placed } from "./marginLayout";
import type { NoteContext } from "./noteContext";
import { NOTE_TYPE, type useMarginDrops } from "./useMarginDrops";

export interface ClueNoteCardProps {
  note: Placed<ClueNote>;
  ctx: NoteContext;
  drops: ReturnType<typeof useMarginDrops>;
}

export function ClueNoteCard({ note, ctx, drops }: ClueNoteCardProps) {
  const { bookPath, chapterId, numbering, unit, registry, busy, hot, open, enter, leave, setFocused, noteMenu, openEdit, acceptCurrent, locate } = ctx;
  const { drag, setDragging, mergeTarget, setMergeTarget, over, drop } = drops;
  const clue = registry.clues.find((c) => c.id === note.clueId);
  const date = clue?.date ?? { chapterId: null, ordinal: null, source: null };
  const hasDate = date.chapterId !== null || date.ordinal !== null;
  const finding = dueFinding(date, numbering, chapterId);
  const status = clueStatus(note.reveals, finding, hasDate, dueChapterDeleted(date, numbering), unit);
  const main = mainReveal(note.reveals);
  const row: RegistrySelection = { clueId: note.clueId, revealId: main?.story.id ?? null };
  const changed = note.passages.some((p) => p.changed);
  const where = revealPlace(main, numbering, unit);
  const body = (due: { summary: string; buttons: ReactNode; dueDeleted: boolean } | null) => (
    <>
      <div className="fs-note-face">
        <div className="fs-note-head">
          <span className="fs-note-kind">伏笔</span>
          <span className={`fs-note-status${status.warn || due?.dueDeleted ? " is-warn" : ""}`}>{status.text}</span>
        </div>
        <button type="button" className="fs-note-title" disabled={busy} onClick={() => openEdit(note)} title={main ? "编辑伏笔揭示" : "安排揭示"}>
          {main?.story.title ?? "暂无对应揭示"}
        </button>
        <div className="fs-note-meta">
          {due ? <span>{due.summary}</span> : where && <span title={where.title}>{where.text}</span>}
          {changed && <span className="fs-changed">原文已改动</span>}
        </div>
        {status.check && (
          <div className="fs-note-check">
            {status.check}
            <button
              type="button"
              disabled={busy}
              onClick={() =>
                void openPage({ view: "tools", tool: "foreshadow", focus: { chapterId, clueId: note.clueId, sceneId: main?.story.id, mode: "pending" } })
              }
            >
              去核对
            </button>
          </div>
        )}
      </div>
      {open(note) && (
        <div className="fs-note-detail">
          {changed && (
            <div className="fs-detail-changed">
              原文已改动
              <button type="button" disabled={busy} onClick={() => acceptCurrent(note.passages.find((p) => p.changed)!.anchorId)}>
                用现在的文字
              </button>
            </div>
          )}
          {note.reveals.map((entry) => (
            <div key={entry.story.id} className="fs-detail-reveal">
              <div className="fs-detail-quote">{entry.source ? `“${entry.source.quote}”` : entry.state === null ? "还没写到" : entry.story.title}</div>
              <div className="fs-detail-buttons">
                {entry.source && (
                  <button
                    type="button"
                    disabled={busy}
                    onClick={() =>
                      locate({
                        chapterId: entry.chapterId!,
                        start: entry.source!.start,
                        end: entry.source!.end,
                        quote: entry.source!.quote,
                        live: true,
                      })
                    }
                  >
                    定位原文
                  </button>
                )}
                <button
                  type="button"
                  onClick={() =>
                    void openPage({
                      view: "tools",
                      tool: "foreshadow",
                      focus: { chapterId, clueId: note.clueId, sceneId: entry.story.id, mode: entry.source ? "fulfilled" : "pending" },
                    })
                  }
                >
                  查看伏笔库
                </button>
              </div>
            </div>
          ))}
          {note.reveals.length === 0 && (
            <button type="button" disabled={busy} onClick={() => openEdit(note)}>
              安排揭示
            </button>
          )}
          {due?.buttons}
        </div>
      )}
    </>
  );
  return (
    <div
      data-note-key={note.key}
      className={`fs-note is-clue${hot.has(note.key) ? " is-hot" : ""}${mergeTarget === note.key ? " is-merge-target" : ""}${open(note) ? " is-open" : ""}`}
      style={{ top: note.top }}
      role="group"
      aria-label={`伏笔：${note.record.quote}`}
      title={note.passages.length > 1 ? `含 ${note.passages.length} 处原文` : undefined}
      draggable={!busy}
      onDragStart={(e) => {
        if (busy) return;
        drag.current = { kind: "note", clueId: note.clueId };
        setDragging(true);
        try {
          e.dataTransfer.setData(NOTE_TYPE, String(note.clueId));
          e.dataTransfer.effectAllowed = "move";
        } catch {
          // As for text drags.
        }
      }}
      onDragOver={(e) => over(e, note)}
      onDragEnter={(e) => over(e, note)}
      onDragLeave={() => setMergeTarget((k) => (k === note.key ? null : k))}
      onDrop={(e) => drop(e, note)}
      onMouseEnter={() => enter(note.key)}
      onMouseLeave={() => leave(note.key)}
      onFocus={() => setFocused(note.key)}
      onBlur={(e) => !e.currentTarget.contains(e.relatedTarget as Node | null) && setFocused(null)}
      onContextMenu={(e) => noteMenu(note, row, e)}
      onKeyDown={(e) => {
        if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
          const r = e.currentTarget.getBoundingClientRect();
          noteMenu(note, row, { clientX: r.left + 12, clientY: r.top + 24, preventDefault: () => e.preventDefault() });
        }
      }}
    >
      {status.reminder ? (
        <ClueDueControl
          clueId={note.clueId}
          bookPath={bookPath}
          chapterId={chapterId}
          numbering={numbering}
          date={date}
          finding={finding}
          revealTitles={note.reveals.map((r) => r.story.title)}
          unit={unit}
          disabled={busy}
        >
          {(due) => body(due)}
        </ClueDueControl>
      ) : (
        body(null)
      )}
    </div>
  );
}
