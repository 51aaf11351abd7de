import { useState, type DragEvent } from "react";
import type { FrameNote } from "../../../bridge/wireFrames";
import { useAppStore } from "../../../store/appStore";
import { detachedSummary, type ChapterFrames } from "./frameModel";

/** The drag type of a detached note; its value is the note's frame id. */
export const FRAME_NOTE_DRAG = "application/x-novel-frame-note";

/** Drop handlers of a frame: only a listed detached note lands, on `move` to this frame. */
export function frameDropTarget(detached: readonly FrameNote[], target: FrameNote, move: (frameId: string, target: FrameNote) => void) {
  return {
    onDragOver: (e: DragEvent) => {
      if (e.dataTransfer.types.includes(FRAME_NOTE_DRAG)) e.preventDefault();
    },
    onDrop: (e: DragEvent) => {
      const frameId = e.dataTransfer.getData(FRAME_NOTE_DRAG);
      if (!frameId || !detached.some((n) => n.frameId === frameId)) return;
      e.preventDefault();
      move(frameId, target);
    },
  };
}

/** A dot on a frame whose note says something. */
export function NoteDot({ note }: { note: FrameNote | undefined }) {
  if (!note || note.noteText.trim() === "") return null;
  return <span className="frame-note-dot" title="这里有便签" role="img" aria-label="这里有便签" />;
}

export interface FrameDockProps {
  frames: ChapterFrames;
  activeFrameId: string | null;
  canAdd: boolean;
  onOpenPlanned: (frame: FrameNote) => void;
  onAdd: () => void;
  onMove: (frameId: string, target: FrameNote) => void;
  onRemove: (frameId: string) => void;
}

/** Under the stages: the frames still to be written, the button that adds one, and the notes without a frame. */
export function FrameDock({ frames, activeFrameId, canAdd, onOpenPlanned, onAdd, onMove, onRemove }: FrameDockProps) {
  const { planned, detached } = frames;
  const aiOn = useAppStore((s) => s.prefs?.aiEnabled !== false);
  if (planned.length === 0 && detached.length === 0 && !canAdd) return null;
  return (
    <div className="frame-dock">
      {planned.length > 0 && (
        <ul className="frame-planned" aria-label="待写框架">
          {planned.map((frame, i) => (
            <li key={frame.frameId} {...frameDropTarget(detached, frame, onMove)}>
              <button
                type="button"
                title="待写框架"
                data-tour-id={i === 0 && frames.stageFrames.length === 0 ? "write.continue" : undefined}
                aria-pressed={frame.frameId === activeFrameId}
                onClick={() => onOpenPlanned(frame)}
              >
                {frame.title}
              </button>
              <NoteDot note={frame} />
            </li>
          ))}
        </ul>
      )}
      {canAdd && (
        <>
          <button type="button" className="frame-add" data-tour-id="write.continue" onClick={onAdd}>
            ＋ 加一个框架
          </button>
          {aiOn && <p className="frame-dock-hint">加一个框架，写下这段想写什么，就能让 AI 续写。</p>}
        </>
      )}
      {detached.length > 0 && <DetachedNotes detached={detached} targets={[...frames.stageFrames, ...planned]} onMove={onMove} onRemove={onRemove} />}
    </div>
  );
}

function DetachedNotes({
  detached,
  targets,
  onMove,
  onRemove,
}: {
  detached: FrameNote[];
  targets: FrameNote[];
  onMove: (frameId: string, target: FrameNote) => void;
  onRemove: (frameId: string) => void;
}) {
  const [asking, setAsking] = useState<string | null>(null);
  const copy = async (text: string) => {
    const toast = useAppStore.getState().showToast;
    try {
      await navigator.clipboard.writeText(text);
      toast("已复制便签");
    } catch {
      toast("没能复制，请手动选中文字复制");
    }
  };
  return (
    <details className="frame-detached" open>
      <summary>{`${detached.length} 张便签没找到框架`}</summary>
      <ul>
        {detached.map((note) => {
          const title = note.title || "原框架";
          return (
            <li key={note.frameId} draggable onDragStart={(e) => e.dataTransfer.setData(FRAME_NOTE_DRAG, note.frameId)}>
              <strong>{title}</strong>
              <p className="frame-detached-text">{detachedSummary(note)}</p>
              <select
                aria-label={`归位便签：${title}`}
                value=""
                onChange={(e) => {
                  const target = targets.find((t) => t.frameId === e.target.value);
                  if (target) onMove(note.frameId, target);
                }}
              >
                <option value="">拖到框架或选择框架</option>
                {targets.map((t) => (
                  <option key={t.frameId} value={t.frameId}>
                    {t.title}
                  </option>
                ))}
              </select>
              <div className="frame-detached-actions">
                <button type="button" onClick={() => void copy(note.noteText)}>
                  复制
                </button>
                {asking === note.frameId ? (
                  <>
                    <button type="button" className="is-danger" onClick={() => onRemove(note.frameId)}>
                      确认删除
                    </button>
                    <button type="button" onClick={() => setAsking(null)}>
                      取消
                    </button>
                  </>
                ) : (
                  <button type="button" onClick={() => setAsking(note.frameId)}>
                    删除
                  </button>
                )}
              </div>
            </li>
          );
        })}
      </ul>
    </details>
  );
}
