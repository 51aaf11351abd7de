import { useContext, useSyncExternalStore } from "react";
import type { FrameNote } from "../../../bridge/wireFrames";
import { priceText } from "../../../shell/CostApproval";
import { useAppStore } from "../../../store/appStore";
import { ContinueContext } from "./continueLink";
import { TEXTS, type RunKind } from "./continueController";
import { SentMaterial } from "./SentMaterial";
import "./continue.css";

const NONE = { subscribe: () => () => {}, getState: () => null };

/** The generation buttons of a frame's note panel, with the frame detail's progress, cost and undo. */
export function FrameRun({ note, written }: { note: FrameNote; written: number }) {
  const link = useContext(ContinueContext);
  const source = link?.panel ?? NONE;
  const state = useSyncExternalStore(source.subscribe, source.getState);
  const aiOn = useAppStore((s) => s.prefs?.aiEnabled !== false);
  if (!link || !state || !aiOn) return null;
  const { panel, spotOf } = link;
  const busy = state.running !== null || state.candidate?.phase === "accepting";
  const detail = state.details[note.frameId];
  const run = (kind: RunKind) => void panel.generate(kind, spotOf(note));
  const mine = state.running?.frameId === note.frameId;
  return (
    <div className="frame-note-run">
      <button type="button" disabled={busy} title="Ctrl+Enter" onClick={() => run("prose")}>
        续写
      </button>
      {written > 0 && (
        <button type="button" disabled={busy} onClick={() => run("rewrite")}>
          重写
        </button>
      )}
      <button type="button" disabled={busy} onClick={() => run("detail")}>
        生成结构细节
      </button>
      {mine && (
        <button type="button" onClick={() => panel.stop()}>
          停止
        </button>
      )}
      {detail?.previous != null && (
        <button type="button" onClick={() => panel.undoDetail(note.frameId)}>
          撤销
        </button>
      )}
      {detail?.message && <p className={detail.message !== TEXTS.preparing && detail.message !== TEXTS.fewPoints ? "is-error" : undefined}>{detail.message}</p>}
      {mine && detail?.quote && <p>{`预计 ${priceText(detail.quote)}`}</p>}
      {detail?.streamed && <p>{detail.streamed}</p>}
      {detail?.fen != null && <p>{`花费 ${priceText({ minFen: detail.fen, maxFen: detail.fen })}`}</p>}
      {detail?.receipt && <SentMaterial receipt={detail.receipt} />}
      {detail?.overflow?.hints.map((h) => (
        <button type="button" key={h.action} onClick={() => link.hint(h.action, note.frameId)}>
          {h.text}
        </button>
      ))}
    </div>
  );
}

/** Ctrl+Enter in the note panel continues the frame. */
export function useFrameRunKey(note: FrameNote) {
  const link = useContext(ContinueContext);
  return (event: { key: string; ctrlKey: boolean; metaKey: boolean; preventDefault: () => void }) => {
    if (!link || event.key !== "Enter" || !(event.ctrlKey || event.metaKey)) return;
    event.preventDefault();
    void link.panel.generate("prose", link.spotOf(note));
  };
}

/**
 * The frame's own entries in the structure menu: continue it or rewrite it
 * from where the author writes, its note opened beside to show the plan.
 */
export function FrameMenuItems({ note, written, onOpen, onDone }: { note: FrameNote; written: number; onOpen: () => void; onDone: () => void }) {
  const link = useContext(ContinueContext);
  const source = link?.panel ?? NONE;
  const state = useSyncExternalStore(source.subscribe, source.getState);
  const aiOn = useAppStore((s) => s.prefs?.aiEnabled !== false);
  if (!link || !state || !aiOn) return null;
  const busy = state.running !== null || state.candidate?.phase === "accepting";
  const run = (kind: RunKind) => {
    onOpen();
    onDone();
    void link.panel.generate(kind, link.spotOf(note));
  };
  return (
    <>
      <button type="button" role="menuitem" disabled={busy} onClick={() => run("prose")}>
        续写这一段
      </button>
      {written > 0 && (
        <button type="button" role="menuitem" disabled={busy} onClick={() => run("rewrite")}>
          重写这一段
        </button>
      )}
    </>
  );
}
