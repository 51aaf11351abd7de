import { useState } from "react";
import type { ScanScene, SourceInput } from "../../../bridge/wireForeshadow";
import { Dialog } from "../../../shell/Dialog";
import { PassagePicker, type PickerChapter } from "../passage/PassagePicker";
import "../../../drafts/draftDialogs.css";

export interface AddClueDialogProps {
  bookPath: string;
  scene: ScanScene;
  /** The catalogue in order. */
  catalogue: readonly PickerChapter[];
  saving: boolean;
  problem: string | null;
  onSave: (passage: SourceInput) => void;
  onClose: () => void;
}

/** The chapters a clue of the scene can stand in: those before it, and its own when it does not open the chapter. */
export function offeredChapters(catalogue: readonly PickerChapter[], scene: Pick<ScanScene, "passage">): PickerChapter[] {
  const at = catalogue.findIndex((c) => c.id === scene.passage.chapterId);
  if (at < 0) return [];
  return catalogue.slice(0, scene.passage.start > 0 ? at + 1 : at);
}

/** "指出已有伏笔": the author picks a passage before the scene as one more clue of it. */
export function AddClueDialog({ bookPath, scene, catalogue, saving, problem, onSave, onClose }: AddClueDialogProps) {
  const [picked, setPicked] = useState<SourceInput | null>(null);
  const chapters = offeredChapters(catalogue, scene);
  const close = () => {
    if (!saving) onClose();
  };
  return (
    <Dialog label="指出已有伏笔" className="draft-dialog scan-add-dialog" onCancel={close}>
      <h2>指出已有伏笔</h2>
      {chapters.length > 0 ? (
        <>
          <p className="scan-add-hint">{"选择「" + scene.title + "」之前的正文，在下面拖选原句或一段话。"}</p>
          <PassagePicker
            bookPath={bookPath}
            chapters={chapters}
            firstChapterId={chapters[chapters.length - 1].id}
            chapterLabel="伏笔所在章"
            unit="章"
            before={{ chapterId: scene.passage.chapterId, start: scene.passage.start, quote: scene.passage.quote }}
            saving={saving}
            picked={picked}
            onPick={setPicked}
          />
        </>
      ) : (
        <p className="scan-add-hint">这处情节前面还没有已导入的正文可选。</p>
      )}
      {problem !== null && (
        <p className="draft-dialog-error" role="alert">
          {problem}
        </p>
      )}
      <div className="draft-dialog-buttons">
        <button type="button" onClick={close} disabled={saving}>
          {chapters.length > 0 ? "取消" : "关闭"}
        </button>
        <button type="button" className="is-primary" disabled={saving || picked === null} onClick={() => picked && onSave(picked)}>
          {saving ? "正在保存…" : "保存伏笔"}
        </button>
      </div>
    </Dialog>
  );
}
