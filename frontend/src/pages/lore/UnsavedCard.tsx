import { useRef } from "react";
import { useAppStore } from "../../store/appStore";
import { inputText, type UnsavableCard } from "./cardSaves";
import "./unsavedCard.css";

const store = () => useAppStore.getState();

/** A change that can never be saved: why, the text to copy out, and a way to read the card again. */
export function UnsavedCard({ lost, onReload }: { lost: UnsavableCard; onReload: () => void }) {
  const area = useRef<HTMLTextAreaElement>(null);
  const text = inputText(lost.input);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
      store().showToast("已复制没能保存的内容");
    } catch {
      // Without clipboard access the text stays selected for a manual copy.
      area.current?.select();
      store().showToast("没能复制，请手动选中文字复制");
    }
  };
  return (
    <div className="lore-unsaved" role="alert">
      <p>
        「{lost.input.name}」的改动没能保存：{lost.reason}。内容还在下面，可以复制出来。
      </p>
      <textarea ref={area} readOnly aria-label="没能保存的内容" value={text} />
      <div className="lore-unsaved-actions">
        <button type="button" onClick={() => void copy()}>
          复制内容
        </button>
        <button type="button" onClick={onReload}>
          重新读取这张卡
        </button>
      </div>
    </div>
  );
}
