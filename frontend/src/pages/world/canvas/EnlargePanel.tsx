import type { WorldDocument } from "../../../bridge/wireWorld";
import { canEnlarge, MAX_HEIGHT, MAX_WIDTH } from "../board";

export function EnlargePanel(props: {
  doc: WorldDocument;
  value: { w: string; h: string };
  onChange: (v: { w: string; h: string }) => void;
  busy: boolean;
  onConfirm: (w: number, h: number) => void;
  onClose: () => void;
}) {
  const { doc, value, onChange, busy, onConfirm, onClose } = props;
  const w = Number(value.w);
  const h = Number(value.h);
  const ok = value.w.trim() !== "" && value.h.trim() !== "" && canEnlarge(doc, w, h);
  const atMost = doc.map.width >= MAX_WIDTH && doc.map.height >= MAX_HEIGHT;
  return (
    <section className="world-panel" aria-label="扩大画布">
      <p>
        当前 {doc.map.width} × {doc.map.height}。向右、向下增加空间，已有位置、图片和比例尺保持不变。
      </p>
      <label>
        宽度
        <input inputMode="numeric" value={value.w} onChange={(e) => onChange({ ...value, w: e.target.value })} />
      </label>
      <label>
        高度
        <input inputMode="numeric" value={value.h} onChange={(e) => onChange({ ...value, h: e.target.value })} />
      </label>
      <small>{atMost ? "已达到最大尺寸。" : "最大 8000 × 5120，可只改一边。"}</small>
      <button type="button" disabled={!ok || busy} onClick={() => onConfirm(w, h)}>
        确认扩大
      </button>
      <button type="button" onClick={onClose}>
        取消
      </button>
    </section>
  );
}
