// A reveal's note in the margin: its title, and in its open detail the clues
// that lead to it.
import { openPage } from "../../../store/navigation";
import { revealClueChapters, type Placed, type RevealNote } from "./marginLayout";
import type { NoteContext } from "./noteContext";

export function RevealNoteCard({ note, ctx }: { note: Placed<RevealNote>; ctx: NoteContext }) {
  const { chapterId, numbering, unit, busy, hot, open, enter, leave, setFocused, noteMenu, openEdit, acceptCurrent, locate, numberOf } = ctx;
  const r = note.record;
  const chapters = revealClueChapters(r, numbering, unit);
  return (
    <div
      data-note-key={note.key}
      className={`fs-note is-reveal${hot.has(note.key) ? " is-hot" : ""}${open(note) ? " is-open" : ""}`}
      style={{ top: note.top }}
      role="group"
      aria-label={`揭示：${r.story.title}`}
      onMouseEnter={() => enter(note.key)}
      onMouseLeave={() => leave(note.key)}
      onFocus={() => setFocused(note.key)}
      onBlur={(e) => !e.currentTarget.contains(e.relatedTarget as Node | null) && setFocused(null)}
      onContextMenu={(e) => noteMenu(note, null, e)}
      onKeyDown={(e) => {
        if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
          const rect = e.currentTarget.getBoundingClientRect();
          noteMenu(note, null, { clientX: rect.left + 12, clientY: rect.top + 24, preventDefault: () => e.preventDefault() });
        }
      }}
    >
      <div className="fs-note-face">
        <div className="fs-note-head">
          <span className="fs-note-kind">揭示</span>
          <span className="fs-note-status">{r.clues.length ? `呼应 ${r.clues.length} 处` : "暂无伏笔"}</span>
        </div>
        <button type="button" className="fs-note-title" disabled={busy} title="修改揭示标题" onClick={() => openEdit(note)}>
          {r.story.title}
        </button>
        <div className="fs-note-meta">
          {chapters && <span>{chapters}</span>}
          {r.changed && <span className="fs-changed">原文已改动</span>}
        </div>
      </div>
      {open(note) && (
        <div className="fs-note-detail">
          {r.changed && (
            <div className="fs-detail-changed">
              原文已改动
              <button type="button" disabled={busy} onClick={() => acceptCurrent(r.anchorId)}>
                用现在的文字
              </button>
            </div>
          )}
          {r.clues.length === 1 ? (
            <div className="fs-detail-quote">“{r.clues[0].quote}”</div>
          ) : (
            <ul className="fs-detail-list">
              {r.clues.map((c) => (
                <li key={c.anchorId}>
                  <button type="button" onClick={() => locate({ chapterId: c.chapterId, start: c.start, end: c.end, quote: c.quote, live: true })}>
                    第 {numberOf(c.chapterId)?.number ?? "?"} {unit} “{c.quote}”
                  </button>
                </li>
              ))}
            </ul>
          )}
          <div className="fs-detail-buttons">
            {r.clues.length === 1 && (
              <button
                type="button"
                onClick={() => locate({ chapterId: r.clues[0].chapterId, start: r.clues[0].start, end: r.clues[0].end, quote: r.clues[0].quote, live: true })}
              >
                定位原文
              </button>
            )}
            <button
              type="button"
              onClick={() => void openPage({ view: "tools", tool: "foreshadow", focus: { chapterId, sceneId: r.story.id, mode: "fulfilled" } })}
            >
              查看伏笔库
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
