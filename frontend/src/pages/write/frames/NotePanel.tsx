import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { FrameNote, NoteScope } from "../../../bridge/wireFrames";
import { allowedNoteText, codePoints, NOTE_LIMIT } from "./frameModel";
import type { RowMeasure } from "./frameLength";
import type { FrameLength } from "./frameNoteHistory";
import type { StaleNote } from "./frameNotesStore";
import { FrameRun, useFrameRunKey } from "../continue/FrameRun";
import { LengthSlider } from "./LengthSlider";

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
  maxHeight: number;
}

const EDGE = 4;

/**
 * Beside the chapter list, 6 px left of the frame, kept inside the writing
 * area and, whatever its height, inside the window: a panel taller than the
 * window gets the window's height and scrolls its own body.
 */
export function placePanel(frame: DOMRect | null, area: DOMRect, list: DOMRect | null, height: number, viewport: { width: number; height: number }): Placement {
  const at = frame ?? area;
  const right = at.left - 6;
  const width = Math.max(220, Math.min(300, list ? list.width - 16 : 236, right - EDGE));
  const maxHeight = Math.max(0, viewport.height - 2 * EDGE);
  const tall = Math.min(height, maxHeight);
  const wanted = Math.min(Math.max(at.top, area.top + EDGE), area.bottom - 280);
  const top = Math.max(EDGE, Math.min(wanted, viewport.height - EDGE - tall));
  const left = Math.max(EDGE, Math.min(right - width, viewport.width - EDGE - width));
  return { left, top, width, maxHeight };
}

function placeNow(frame: Element | null, panel: HTMLElement | null): Placement | null {
  const text = document.querySelector(".chapter-editor");
  if (!text) return null;
  const list = document.querySelector(".catalogue-panel")?.getBoundingClientRect() ?? null;
  // Its height with nothing cut: the body's whole content in place of what it shows.
  const body = panel?.querySelector<HTMLElement>(".frame-note-body");
  const height = panel ? panel.offsetHeight - (body?.clientHeight ?? 0) + (body?.scrollHeight ?? 0) : 0;
  return placePanel(frame?.getBoundingClientRect() ?? null, text.getBoundingClientRect(), list, height, {
    width: window.innerWidth,
    height: window.innerHeight,
  });
}

const SCOPES: { value: NoteScope; label: string }[] = [
  { value: "full", label: "这就是这段的全部内容" },
  { value: "partial", label: "只是其中一部分" },
];

/** The note of one frame, beside the text: what the frame is to hold and how long it is to become. */
export function NotePanel({ note, written, measure, frameElement, stale, onChange, onLength, onClose, onKeepMine, onTakeTheirs }: NotePanelProps) {
  const area = useRef<HTMLTextAreaElement>(null);
  const self = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<Placement | null>(null);
  const frameOf = useRef(frameElement);
  frameOf.current = frameElement;
  useLayoutEffect(() => {
    const again = () => {
      const next = placeNow(frameOf.current(), self.current);
      setPlace((was) => (was && next && Object.keys(next).every((k) => was[k as keyof Placement] === next[k as keyof Placement]) ? was : next));
    };
    again();
    // Messages of a run and the stale notice change its height: it is placed again.
    const watch = typeof ResizeObserver === "function" && self.current ? new ResizeObserver(again) : null;
    const body = self.current?.querySelector(".frame-note-body");
    if (watch && self.current) {
      watch.observe(self.current);
      if (body) for (const child of body.children) watch.observe(child);
    }
    window.addEventListener("resize", again);
    return () => {
      watch?.disconnect();
      window.removeEventListener("resize", again);
    };
  }, [note.frameId]);
  useEffect(() => area.current?.focus(), [note.frameId]);

  const length = codePoints(note.noteText);
  const runKey = useFrameRunKey(note);

  return (
    <div
      ref={self}
      className="frame-note-panel write-floating"
      role="dialog"
      aria-label="这一段想写…"
      style={place ? { left: place.left, top: place.top, width: place.width, maxHeight: place.maxHeight } : undefined}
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
      <div className="frame-note-body">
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
        <LengthSlider note={note} written={written} measure={measure} onLength={onLength} />
      </div>
      <FrameRun note={note} written={written} />
    </div>
  );
}
