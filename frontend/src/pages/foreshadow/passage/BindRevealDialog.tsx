import { useEffect, useRef, useState } from "react";
import { api } from "../../../bridge/api";
import type { RevealView, SourceInput } from "../../../bridge/wireForeshadow";
import { Dialog } from "../../../shell/Dialog";
import type { PassageHost } from "./passageHost";
import { PassagePicker } from "./PassagePicker";
import { entriesWord } from "./passageText";
import "../../../drafts/draftDialogs.css";
import "./passage.css";

export const BOUND = "已绑定揭示正文";

export interface BindRevealDialogProps {
  reveal: RevealView;
  /** The chapter of the reveal's registered passage, if it has one. */
  revealChapterId: number | null;
  host: PassageHost;
  /** The page's last edit error. */
  error: string | null;
  onClose: () => void;
}

/** "绑定揭示正文": a planned reveal gets the passage the author drags over in its chapter. */
export function BindRevealDialog({ reveal, revealChapterId, host, error, onClose }: BindRevealDialogProps) {
  const [picked, setPicked] = useState<SourceInput | null>(null);
  const [saving, setSaving] = useState(false);
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );
  const { unit, chapters } = host;
  const entries = entriesWord(unit);
  const first = [revealChapterId, host.filteredChapterId].find((id) => id !== null && chapters.some((c) => c.id === id)) ?? chapters[0]?.id ?? null;

  const close = () => {
    if (!saving) onClose();
  };
  const bind = async () => {
    if (!picked || saving || host.busy) return;
    const passage = picked;
    setSaving(true);
    let done = false;
    try {
      ({ done } = await host.runEdit(() => api.foreshadowBindReveal(host.bookPath, host.session, reveal.id, { passage }), BOUND));
    } finally {
      if (live.current) setSaving(false);
    }
    if (done && live.current) onClose();
  };

  return (
    <Dialog label="绑定揭示正文" className="draft-dialog bind-reveal-dialog" onCancel={close}>
      <h2>绑定揭示正文</h2>
      {chapters.length === 0 ? (
        <p className="passage-note">{`写入${entries}正文后即可绑定。`}</p>
      ) : (
        <>
          <p className="bind-reveal-lead">{`选择「${reveal.title}」发生的${entries}，拖选对应的一句或一段正文。`}</p>
          <PassagePicker
            bookPath={host.bookPath}
            chapters={chapters}
            firstChapterId={first}
            chapterLabel={`揭示所在${unit}`}
            unit={unit}
            saving={saving}
            picked={picked}
            onPick={setPicked}
          />
        </>
      )}
      {error !== null && (
        <p className="draft-dialog-error" role="alert">
          {error}
        </p>
      )}
      <div className="draft-dialog-buttons">
        <button type="button" disabled={saving} onClick={close}>
          取消
        </button>
        <button type="button" className="is-primary" disabled={!picked || saving || host.busy} onClick={() => void bind()}>
          {saving ? "正在核对…" : "绑定正文"}
        </button>
      </div>
    </Dialog>
  );
}
