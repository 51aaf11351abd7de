import { useState } from "react";
import { api, errorText } from "../../bridge";
import type { WeaveRead } from "../../bridge/wireStoryWeave";
import type { Document } from "../../storyWeave/model/types";

export const STORED_CHANGED = "旧档已变化，请重新读取。";

/**
 * The one-time screen of an old weave whose scenes had to be re-timed: the
 * book keeps its old document until the author has it backed up and saved.
 */
export function MigrationScreen({
  bookPath,
  record,
  isCurrent,
  onSaved,
  onReread,
}: {
  bookPath: string;
  record: WeaveRead<Document>;
  isCurrent: () => boolean;
  onSaved: (revision: number) => void;
  onReread: () => void;
}) {
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const save = async () => {
    setBusy(true);
    setFailure(null);
    try {
      const answer = await api.storyWeaveSave(bookPath, record.revision, record.document, true);
      if (answer.status !== "saved") throw new Error(STORED_CHANGED);
      if (isCurrent()) onSaved(answer.revision);
    } catch (problem) {
      if (isCurrent()) setFailure(errorText(problem));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="weave-migration">
      <p>旧档中有 {record.movedScenes} 个场景需要调整时间。已按先后排好，保留了时长、故事线和讲述位置。</p>
      <p>原档尚未改动。继续前会在备份目录保留一份“场景整理前”的副本。</p>
      {failure && <p role="alert">{failure}</p>}
      <div className="weave-migration-actions">
        <button type="button" disabled={busy} onClick={() => void save()}>
          {busy ? "正在备份…" : "备份并保存"}
        </button>
        {failure && (
          <button type="button" disabled={busy} onClick={onReread}>
            重新读取
          </button>
        )}
      </div>
    </div>
  );
}
