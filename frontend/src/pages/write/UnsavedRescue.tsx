import { useRef } from "react";
import { useAppStore } from "../../store/appStore";
import type { UnsavableText } from "./editor/saveCycle";

const store = () => useAppStore.getState();

/** Text that can never reach the book, shown selectable with a way to copy it out. */
export function UnsavedRescue({ lost, onDismiss }: { lost: UnsavableText; onDismiss: () => void }) {
  const area = useRef<HTMLTextAreaElement>(null);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(lost.text);
      store().showToast("已复制没能保存的内容");
    } catch {
      // Without clipboard access the text stays selected for a manual copy.
      area.current?.select();
      const copied = typeof document.execCommand === "function" && document.execCommand("copy");
      store().showToast(copied ? "已复制没能保存的内容" : "没能复制，请手动选中文字复制");
    }
  };
  return (
    <div className="write-unsaved" role="alert">
      <p>这段内容没能保存：{lost.reason}。请把它复制出来，放到别处。</p>
      <textarea ref={area} readOnly aria-label="没能保存的内容" value={lost.text} />
      <button type="button" onClick={() => void copy()}>
        复制内容
      </button>
      <button type="button" onClick={onDismiss}>
        收起
      </button>
    </div>
  );
}
