import { useEffect, useState } from "react";
import { api } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import type { ChapterAdaptation } from "../../bridge/wireScriptPage";
import { Dialog } from "../../shell/Dialog";
import { useAppStore } from "../../store/appStore";
import { openPage } from "../../store/navigation";

type Found = { kind: "waiting" } | { kind: "failed"; error: string } | { kind: "found"; list: ChapterAdaptation[] };

/** "对应剧本": the episodes of every screenplay draft adapted from one novel chapter, each a way there. */
export function AdaptationsDialog({ bookPath, chapterId, onClose }: { bookPath: string; chapterId: number; onClose: () => void }) {
  const [found, setFound] = useState<Found>({ kind: "waiting" });
  const drafts = useAppStore((s) => s.drafts);
  useEffect(() => {
    let live = true;
    api.scriptAdaptations(bookPath, chapterId).then(
      (list) => live && setFound({ kind: "found", list }),
      (failure) => live && setFound({ kind: "failed", error: errorText(failure) }),
    );
    return () => {
      live = false;
    };
  }, [bookPath, chapterId]);

  const go = async (item: ChapterAdaptation) => {
    if (await openPage({ view: "tools", tool: "script", draftId: item.draftId, episodeId: item.id })) onClose();
  };
  return (
    <Dialog label="对应剧本" className="draft-dialog write-adaptations" onCancel={onClose}>
      <h2>对应剧本</h2>
      {found.kind === "waiting" && <p>正在查找分集…</p>}
      {found.kind === "failed" && <p role="alert">{found.error}</p>}
      {found.kind === "found" && found.list.length === 0 && <p>这一章还没有改编分集。</p>}
      {found.kind === "found" &&
        found.list.map((item) =>
          item.missing || item.id === null ? (
            // Its episodes cannot be read until the file is back, as the drafts list says.
            <p key={`${item.draftId}:missing`} className="write-adaptations-missing">
              {item.title + " · 文件缺失"}
            </p>
          ) : (
            <button key={`${item.draftId}:${item.id}`} type="button" className="button" onClick={() => void go(item)}>
              {(drafts.find((d) => d.id === item.draftId)?.title ?? "剧本") + " · " + item.title}
            </button>
          ),
        )}
      <button type="button" className="button" onClick={onClose}>
        关闭
      </button>
    </Dialog>
  );
}
