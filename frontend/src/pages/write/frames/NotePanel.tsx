import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { FrameNote, NoteScope } from "../../../bridge/wireFrames";
import { allowedNoteText, codePoints, NOTE_LIMIT } from "./frameModel";
import { maxRows, planLine, rowsOf, targetOf, type RowMeasure } from "./frameLength";
import type { FrameLength } from "./frameNoteHistory";
import type { StaleNote } from "./frameNotesStore";
import { FrameRun, useFrameRunKey } from "../continue/FrameRun";

export interface NotePanelProps {
  note: FrameNote;
  /** Visible characters the frame holds already. */
  written: number;
  measure: RowMeasure;
  /** The element of the frame in the band, for the panel to line up with. */
  frameElement: () => Element | null;
  stale: StaleNote | null;
  onChange: (changes: Partial<FrameNote>) => void;
  /** A new reserved length: one step of the editor's history. */
  onLength: (length: FrameLength) => void;
  onClose: () => void;
  onKeepMine: () => void;
  onTakeTheirs: () => void;
}

interface Placement {
  left: number;
  top: number;
  width: number;
}

/** Beside the chapter list, 6 px left of the frame, kept inside the writing area. */
function placePanel(frame: Element | null): Placement | null {
  const text = document.querySelector(".chapter-editor");
  if (!text) return null;
  const area = text.getBoundingClientRect();
  const list = document.querySelector(".catalogue-panel")?.getBoundingClientRect();
  const at = frame?.getBoundingClientRect() ?? area;
  const right = at.left - 6;
  const width = Math.max(220, Math.min(300, list ? list.width - 16 : 236, right - 4));
  const top = Math.min(Math.max(at.top, area.top + 4), area.bottom - 280);
  return { left: Math.max(4, right - width), top: Math.max(4, top), width };
}

const SCOPES: { value: NoteScope; label: string }[] = [
  { value: "full", label: "这就是这段的全部内容" },
  { value: "partial", label: "只是其中一部分" },
];

/** The note of one frame, beside the text: what the frame is to hold and how long it is to become. */
export function NotePanel({ note, written, measure, frameElement, stale, onChange, onLength, onClose, onKeepMine, onTakeTheirs }: NotePanelProps) {
  const area = useRef<HTMLTextAreaElement>(null);
  const [place, setPlace] = useState<Placement | null>(null);
  const frameOf = useRef(frameElement);
  frameOf.current = frameElement;
  useLayoutEffect(() => {
    const again = () => setPlace(placePanel(frameOf.current()));
    again();
    window.addEventListener("resize", again);
    return () => window.removeEventListener("resize", again);
  }, [note.frameId]);
  useEffect(() => area.current?.focus(), [note.frameId]);

  // While the handle is dragged the rows are shown, and written once it is let go.
  const [dragged, setDragged] = useState<number | null>(null);
  const rows = dragged ?? note.reserveRows ?? rowsOf(written, note.targetChars, measure);
  const target = dragged !== null ? targetOf(written, dragged, measure) : (note.targetChars ?? targetOf(written, rows, measure));
  const fit = (next: number) => Math.min(Math.max(0, next), maxRows(measure));
  const setRows = (next: number) => {
    const r = fit(next);
    onLength({ reserveRows: r, targetChars: targetOf(written, r, measure) });
  };
  const length = codePoints(note.noteText);
  const runKey = useFrameRunKey(note);

  return (
    <div
      className="frame-note-panel write-floating"
      role="dialog"
      aria-label="这一段想写…"
      style={place ? { left: place.left, top: place.top, width: place.width } : undefined}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.stopPropagation();
          onClose();
        }
        runKey(e);
      }}
    >
      <header className="frame-note-head">
        <h3>这一段想写…</h3>
        <span className="frame-note-frame">{note.title}</span>
        <button type="button" className="frame-note-close" aria-label="关闭便签" onClick={onClose}>
          ×
        </button>
      </header>
      {stale && (
        <div className="frame-note-stale" role="alert">
          <p>这张便签在别处改过了，这里保留着你写的内容。</p>
          <button type="button" onClick={onKeepMine}>
            保留这里的
          </button>
          <button type="button" onClick={onTakeTheirs}>
            换成别处的版本
          </button>
        </div>
      )}
      <textarea
        ref={area}
        aria-label="这一段的便签"
        placeholder="写下这一段的剧情方向、要出现的细节、台词……随便写"
        value={note.noteText}
        onChange={(e) => {
          const next = allowedNoteText(note.noteText, e.target.value);
          if (next !== note.noteText) onChange({ noteText: next });
          else if (next !== e.target.value) e.target.value = next;
        }}
      />
      <p className={length > NOTE_LIMIT ? "frame-note-count is-over" : "frame-note-count"}>
        {length}/{NOTE_LIMIT}
      </p>
      <fieldset className="frame-note-scope">
        <legend>便签范围</legend>
        {SCOPES.map((s) => (
          <label key={s.value}>
            <input type="radio" name={`scope-${note.frameId}`} checked={note.noteScope === s.value} onChange={() => onChange({ noteScope: s.value })} />
            {s.label}
          </label>
        ))}
      </fieldset>
      <div className="frame-note-length">
        <div
          className="frame-note-reserve"
          role="slider"
          tabIndex={0}
          aria-label="框注行数"
          aria-valuemin={0}
          aria-valuemax={maxRows(measure)}
          aria-valuenow={rows}
          title="拖动或用方向键调整框注行数"
          onKeyDown={(e) => {
            const step = { ArrowUp: -1, ArrowDown: 1, ArrowLeft: -1, ArrowRight: 1, PageUp: -10, PageDown: 10 }[e.key];
            if (step === undefined) return;
            e.preventDefault();
            setRows(rows + step);
          }}
          onPointerDown={(e) => {
            const startY = e.clientY;
            const from = rows;
            const el = e.currentTarget;
            el.setPointerCapture?.(e.pointerId);
            let last = from;
            const moveTo = (ev: PointerEvent) => {
              last = fit(from + Math.round((ev.clientY - startY) / measure.rowHeight));
              setDragged(last);
            };
            const end = () => {
              el.removeEventListener("pointermove", moveTo);
              el.removeEventListener("pointerup", end);
              setDragged(null);
              if (last !== from) setRows(last);
            };
            el.addEventListener("pointermove", moveTo);
            el.addEventListener("pointerup", end);
          }}
        />
        <p>{`框注 ${rows} 行 · 总长约 ${target} 字`}</p>
        <p className="frame-note-plan">{planLine(written, target)}</p>
      </div>
      <FrameRun note={note} written={written} />
    </div>
  );
}
