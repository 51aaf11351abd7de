// The chapter's foreshadow margin: underlines under the registered passages
// and a lane of notes beside the text, each level with its passage while the
// author types, with the registry edits that make sense from the chapter.
import { useState, type RefObject } from "react";
import { createPortal } from "react-dom";
import type { ClearedAnchor } from "../../../bridge/wireChapters";
import type { RegistrySelection } from "../../../bridge/wireForeshadow";
import { openPage } from "../../../store/navigation";
import { ForeshadowEditDialog } from "../../foreshadow/ForeshadowEditDialog";
import type { ChapterEditorHandle } from "../editor/ChapterEditor";
import { ClueNoteCard } from "./ClueNoteCard";
import type { LocateTarget } from "./locate";
import { MarginDropDialog } from "./MarginDropDialog";
import { MarginMenu, type MenuState } from "./MarginMenu";
import { cutUnderHighlight, type ClueNote, type Placed, type RevealNote } from "./marginLayout";
import type { MenuPoint, NoteContext } from "./noteContext";
import type { UndoMarker } from "./registerFlow";
import { RevealNoteCard } from "./RevealNoteCard";
import type { ChapterNumbering } from "./tracking";
import { useMarginDrops } from "./useMarginDrops";
import { useMarginEdits } from "./useMarginEdits";
import { useMarginHover } from "./useMarginHover";
import { useMarginLayout, type MarginSnapshot } from "./useMarginLayout";
import "./margin.css";

export { NOTE_TYPE, SELECTION_TYPE } from "./useMarginDrops";
export type { MarginSnapshot } from "./useMarginLayout";

export interface ForeshadowMarginProps {
  editor: RefObject<ChapterEditorHandle | null>;
  bookPath: string;
  chapterId: number;
  numbering: ChapterNumbering;
  snapshot: MarginSnapshot;
  text: string;
  cleared: () => readonly ClearedAnchor[];
  openChapterId: () => number | null;
  undoMarker: () => UndoMarker;
  locate: (target: LocateTarget) => void;
  unit: string;
}

export function ForeshadowMargin(props: ForeshadowMarginProps) {
  const { editor, bookPath, chapterId, numbering, snapshot, text, cleared, unit } = props;
  const view = editor.current?.view?.() ?? null;
  const host = view?.dom.parentElement ?? null;

  const { composing, shown, layout, lane } = useMarginLayout({ view, host, chapterId, numbering, snapshot, text, cleared });
  const edits = useMarginEdits({ bookPath, chapterId, numbering, snapshot, openChapterId: props.openChapterId, undoMarker: props.undoMarker });
  const { busy, editing, setEditing, answerEdit } = edits;
  const [menu, setMenu] = useState<MenuState | null>(null);
  const { hot, rested, focused, setFocused, enter, leave } = useMarginHover(view, host, layout);
  const drops = useMarginDrops({ editor, view, bookPath, chapterId, numbering, cleared, composing, shown, edits });
  const { dragging, mergeTarget, dropDialog } = drops;

  if (!host) return null;
  const clueRecordOf = (clueId: number) => shown.clues.find((r) => r.clueId === clueId);
  const quoteOfClue = (clueId: number) => clueRecordOf(clueId)?.quote ?? "";
  const numberOf = (id: number | null) => (id === null ? undefined : numbering.get(id));

  const open = (note: Placed) => !dragging && mergeTarget !== note.key && (rested === note.key || menu?.key === note.key || focused === note.key);

  const noteMenu = (note: Placed, row: RegistrySelection | null, e: MenuPoint) => {
    e.preventDefault();
    if (busy) return;
    const rect = host.getBoundingClientRect();
    setMenu({ key: note.key, row, x: e.clientX - rect.left + host.scrollLeft, y: e.clientY - rect.top + host.scrollTop });
  };
  const closeMenu = () => {
    const key = menu?.key;
    setMenu(null);
    if (key) lane.current?.querySelector<HTMLElement>(`[data-note-key="${key}"] .fs-note-title`)?.focus();
  };

  const ctx: NoteContext = {
    bookPath,
    chapterId,
    numbering,
    unit,
    registry: snapshot.registry,
    busy,
    hot,
    open,
    enter,
    leave,
    setFocused,
    noteMenu,
    openEdit: edits.openEdit,
    acceptCurrent: edits.acceptCurrent,
    locate: props.locate,
    numberOf,
  };

  const menuNote = menu ? layout.notes.find((n) => n.key === menu.key) : undefined;
  const drawn = cutUnderHighlight(layout.segments, hot);
  const missing = shown.deleted + shown.unlocated > 0;
  const editingNote = editing?.note;

  // The dialogs stand outside the layer, which the page hides while the structure margin is picked in its place.
  const layer = (
    <div className="fs-layer" style={{ top: layout.areaTop, height: layout.height }}>
      <svg className="fs-underlines" style={{ left: layout.areaLeft, width: layout.areaWidth }} height={Math.max(layout.height, 1)} aria-hidden="true">
        {drawn.map((s, i) => (
          <line key={i} className={`fs-line is-${s.kind}${hot.has(s.key) ? " is-hot" : ""}`} x1={s.left} x2={s.right} y1={s.y} y2={s.y} />
        ))}
        {layout.notes
          .filter((n) => n.connector)
          .map((n) => (
            <line
              key={`c:${n.key}`}
              className={`fs-connector${hot.has(n.key) ? " is-hot" : ""}`}
              x1={layout.areaWidth}
              x2={layout.areaWidth + 12}
              y1={n.y}
              y2={n.top + 15}
            />
          ))}
      </svg>
      <div ref={lane} className={`fs-lane${busy ? " is-busy" : ""}`} aria-label="伏笔与揭示" role="region" aria-busy={busy}>
        {layout.notes.map((n) =>
          n.kind === "clue" ? (
            <ClueNoteCard key={n.key} note={n as Placed<ClueNote>} ctx={ctx} drops={drops} />
          ) : (
            <RevealNoteCard key={n.key} note={n as Placed<RevealNote>} ctx={ctx} />
          ),
        )}
        {missing && (
          <div className="fs-missing" style={{ top: layout.missingTop }}>
            {shown.deleted > 0 && <div>{shown.deleted} 处原文已删除</div>}
            {shown.unlocated > 0 && <div>{shown.unlocated} 处原文已改动，需确认位置</div>}
            <button type="button" onClick={() => void openPage({ view: "tools", tool: "foreshadow", focus: { chapterId, mode: "pending" } })}>
              去伏笔页核对
            </button>
          </div>
        )}
      </div>
      {menu && menuNote && (
        <MarginMenu menu={menu} menuNote={menuNote} hostWidth={host.scrollWidth} areaTop={layout.areaTop} closeMenu={closeMenu} edits={edits} />
      )}
    </div>
  );
  return (
    <>
      {createPortal(layer, host.querySelector(":scope > .chapter-editor-layers") ?? host)}
      {editing && editingNote && (
        <ForeshadowEditDialog
          bookPath={bookPath}
          chapters={numbering}
          volumes={[]}
          unit={unit}
          busy={busy}
          subject={editing.subject}
          onSave={(answer) => answerEdit(editingNote, editing.revealId, answer)}
          onClose={() => setEditing(null)}
        />
      )}
      {dropDialog &&
        createPortal(
          <MarginDropDialog
            dropDialog={dropDialog}
            setDropDialog={drops.setDropDialog}
            dropError={drops.dropError}
            dropRunning={drops.dropRunning}
            confirmDrop={drops.confirmDrop}
            quoteOfClue={quoteOfClue}
          />,
          document.body,
        )}
    </>
  );
}
