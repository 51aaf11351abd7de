import { useState } from "react";
import { MOOD_EMOJI } from "./bandLayout";
import type { MoodDialog, NameDialog } from "./stageBandController";
import type { Rating } from "./stageOps";
import { READER_MOODS, type ReaderMood } from "./stageTypes";
import "./bandDialogs.css";

export const NAME_LENGTH = "结构名称须有 1 至 80 字";

const joinCounts = (parts: [number, string][], sep: string) =>
  parts
    .filter(([n]) => n > 0)
    .map(([n, s]) => `${n} ${s}`)
    .join(sep);

export function StageNameDialog({
  dialog,
  extras,
  onSave,
  onCancel,
}: {
  dialog: NameDialog;
  extras: { unselected: number; untitled: number } | null;
  onSave: (title: string) => void;
  onCancel: () => void;
}) {
  const [value, setValue] = useState(dialog.kind === "rename" ? dialog.value : "");
  const [error, setError] = useState("");
  const title = dialog.kind === "merge" ? "合并所选结构" : "编辑章节结构";
  const warning =
    extras &&
    joinCounts(
      [
        [extras.unselected, "个未选中的结构"],
        [extras.untitled, "处未命名区间"],
      ],
      "和 ",
    );
  return (
    <BandDialog
      title={title}
      onSubmit={() => {
        const name = value.trim();
        const length = [...name].length;
        if (length < 1 || length > 80) return setError(NAME_LENGTH);
        onSave(name);
      }}
      onCancel={onCancel}
    >
      <h2>{title}</h2>
      {warning && <p className="stage-dialog-warning">{`合并也会纳入中间的 ${warning}。`}</p>}
      <label>
        结构名称
        <input aria-label="结构名称" autoFocus value={value} onChange={(e) => setValue(e.target.value)} />
      </label>
      {error && (
        <p className="stage-dialog-error" role="alert">
          {error}
        </p>
      )}
    </BandDialog>
  );
}

/** The frame of the band's dialogs: a titled form that Escape or "取消" closes and "保存" submits. */
function BandDialog({
  title,
  onSubmit,
  onCancel,
  saveDisabled = false,
  children,
}: {
  title: string;
  onSubmit: () => void;
  onCancel: () => void;
  saveDisabled?: boolean;
  children: React.ReactNode;
}) {
  return (
    <div className="stage-dialog-scrim">
      <form
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className="stage-dialog"
        onSubmit={(e) => {
          e.preventDefault();
          onSubmit();
        }}
        onKeyDown={(e) => e.key === "Escape" && onCancel()}
      >
        {children}
        <div className="stage-dialog-buttons">
          <button type="button" onClick={onCancel}>
            取消
          </button>
          <button type="submit" disabled={saveDisabled}>
            保存
          </button>
        </div>
      </form>
    </div>
  );
}

export function MoodRatingDialog({
  dialog,
  extras,
  onPreview,
  onSave,
  onCancel,
}: {
  dialog: MoodDialog;
  extras: { unselected: number; unmarked: number } | null;
  onPreview: (rating: Rating | undefined) => void;
  onSave: (rating: Rating) => void;
  onCancel: () => void;
}) {
  const merge = dialog.kind === "merge";
  const [mood, setMood] = useState<ReaderMood | "">(dialog.rating?.mood ?? "");
  const [intensity, setIntensity] = useState<number | null>(dialog.rating?.intensity ?? null);
  const rating: Rating = mood && intensity ? { mood, intensity } : null;
  const title = merge ? "合并所选心理" : "编辑读者心理";
  const warning =
    extras &&
    joinCounts(
      [
        [extras.unselected, "个未选中的心理色块"],
        [extras.unmarked, "处未标注区域"],
      ],
      "和",
    );
  const change = (nextMood: string, nextIntensity: number | null) => {
    setMood(nextMood as ReaderMood | "");
    setIntensity(nextIntensity);
    if (!nextMood) onPreview(merge ? undefined : null);
    else if (nextIntensity) onPreview({ mood: nextMood as ReaderMood, intensity: nextIntensity });
  };
  return (
    <BandDialog title={title} onSubmit={() => onSave(rating)} onCancel={onCancel} saveDisabled={merge && !rating}>
      <h2>{merge ? "合并所选心理" : "读者心理"}</h2>
      {warning && <p className="stage-dialog-warning">{`合并也会覆盖中间的${warning}。`}</p>}
      <label>
        类型
        <select
          aria-label="类型"
          value={mood}
          autoFocus
          onChange={(e) => change(e.target.value, e.target.value ? (intensity ?? (merge ? null : 3)) : intensity)}
        >
          <option value="">{merge ? "请选择类型" : "未标注"}</option>
          {READER_MOODS.map((r) => (
            <option key={r.value} value={r.value}>
              {`${MOOD_EMOJI[r.value]} ${r.label}`}
            </option>
          ))}
        </select>
      </label>
      <div role="group" aria-label={merge ? "烈度" : "强度"} className="stage-dialog-levels">
        <span>{merge ? "烈度" : "强度"}</span>
        {[1, 2, 3, 4, 5].map((n) => (
          <button key={n} type="button" aria-label={`${n}级`} aria-pressed={intensity === n} disabled={!mood} onClick={() => change(mood, n)}>
            {n}
          </button>
        ))}
      </div>
    </BandDialog>
  );
}
