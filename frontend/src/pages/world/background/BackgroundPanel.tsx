// "底图": the drawn background's style, another picture, the opacity saved on
// release, and taking the background away.
import { useState } from "react";
import type { WorldBase } from "../../../bridge/wireWorld";

const STYLES: readonly ["sketch" | "paper", string][] = [
  ["sketch", "淡彩"],
  ["paper", "旧纸"],
];

export function BackgroundPanel(props: {
  base: WorldBase;
  busy: boolean;
  onBase: (base: WorldBase, notice: string) => void;
  onImport: (file: File | undefined) => void;
  onClose: () => void;
}) {
  const { base, busy, onBase, onImport, onClose } = props;
  const [opacity, setOpacity] = useState<number | null>(null);
  const shown = opacity ?? Math.round(base.opacity * 100);
  const release = () => {
    if (opacity === null) return;
    setOpacity(null);
    if (opacity / 100 !== base.opacity) onBase({ ...base, opacity: opacity / 100 }, "已调整底图");
  };
  return (
    <section className="world-panel" aria-label="底图">
      <h3>底图</h3>
      {STYLES.map(([style, label]) => (
        <button
          key={style}
          type="button"
          disabled={busy}
          aria-pressed={base.kind === "drawn" && base.style === style}
          onClick={() => {
            if (base.kind !== "drawn" || base.style !== style) onBase({ ...base, kind: "drawn", style }, "底图已更新");
          }}
        >
          {label}
        </button>
      ))}
      <label className="world-start-import world-import">
        换图片
        <input type="file" accept="image/png,image/jpeg,image/webp,image/gif,image/bmp" disabled={busy} onChange={(e) => onImport(e.target.files?.[0])} />
      </label>
      <label>
        不透明度
        <input
          type="range"
          min={0}
          max={100}
          value={shown}
          disabled={busy || base.kind === "none"}
          onChange={(e) => setOpacity(Number(e.target.value))}
          onPointerUp={release}
          onKeyUp={release}
          onBlur={release}
        />
      </label>
      <button
        type="button"
        disabled={busy || base.kind === "none"}
        onClick={() => onBase({ ...base, kind: "none", imageId: null, frame: null }, "已移去底图，标记和关系保留")}
      >
        移去底图
      </button>
      <button type="button" onClick={onClose}>
        关上
      </button>
    </section>
  );
}
