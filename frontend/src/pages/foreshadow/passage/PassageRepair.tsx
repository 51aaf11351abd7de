import { api } from "../../../bridge/api";
import type { AnchorView } from "../../../bridge/wireForeshadow";
import type { PassageHost } from "./passageHost";
import "./passage.css";

export const ACCEPTED = "已采用现在的文字";
export const REPOINTED_FOUND = "已改为找到的原文";

/** The badge of a passage that needs checking; null for one in order. */
export function repairBadge(anchor: AnchorView, unit: string): string | null {
  if (anchor.state === "changed") return anchor.live ? "原文已改动" : "原文已改动 · 位置待确认";
  if (anchor.state === "deleted") return anchor.chapterDeleted ? `所在${unit}已删除` : "原文已删除";
  return null;
}

export interface PassageRepairProps {
  anchor: AnchorView;
  host: PassageHost;
}

/** What a passage that drifted from its registration offers to put it right. */
export function PassageRepair({ anchor, host }: PassageRepairProps) {
  const badge = repairBadge(anchor, host.unit);
  if (badge === null) return null;
  const { bookPath, session, unit, busy } = host;
  const found = anchor.foundPassage;
  const foundAt = found ? host.chapters.findIndex((c) => c.id === found.chapterId) : -1;
  const accept = () => void host.runEdit(() => api.foreshadowAcceptCurrent(bookPath, session, anchor.id), ACCEPTED);
  const repoint = () => {
    if (!found) return;
    const passage = { chapterId: found.chapterId, start: found.start, quote: found.quote };
    void host.runEdit(() => api.foreshadowRepoint(bookPath, session, anchor.id, passage), REPOINTED_FOUND);
  };
  return (
    <div className="passage-repair">
      <span className={`passage-badge is-${anchor.state}`} data-tour-id="registry.source-status">
        {badge}
      </span>
      {anchor.state === "changed" && anchor.live && (
        <>
          <p className="passage-was">
            原为<s>{anchor.registeredQuote}</s>
          </p>
          <button type="button" disabled={busy} onClick={accept}>
            用现在的文字
          </button>
        </>
      )}
      {anchor.state === "deleted" && anchor.chapterDeleted && <p className="passage-note">{`恢复该${unit}后自动复原`}</p>}
      {found && (
        <button type="button" disabled={busy} onClick={repoint}>
          {foundAt >= 0 ? `在第 ${foundAt + 1} ${unit}找到相同原文` : `在《${found.chapterTitle}》找到相同原文`}
        </button>
      )}
    </div>
  );
}
