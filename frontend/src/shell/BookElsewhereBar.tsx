import { useAppStore } from "../store/appStore";
import type { BookElsewhere } from "../store/bookSlice";
import { followOpenBook } from "./bookElsewhere";
import "./bookElsewhere.css";

const SAID: Record<BookElsewhere, string> = {
  closed: "这本书已在别的窗口关闭，这里不能再修改。",
  book: "别的窗口打开了另一本书，这本书在这里不能再修改。",
  draft: "别的窗口换了当前稿件，这份稿件在这里不能再修改。",
};

/** Says that the book shown is no longer the open one, and offers to show what is. */
export function BookElsewhereBar() {
  const elsewhere = useAppStore((s) => s.bookElsewhere);
  const kept = useAppStore((s) => s.keptTextTabs.length > 0);
  const changing = useAppStore((s) => s.bookChanging);
  if (!elsewhere) return null;
  return (
    <div className="book-elsewhere" role="alert">
      <p>{SAID[elsewhere]}</p>
      {kept && <p>还有没能保存的内容，先把它复制出来并收起，再切换。</p>}
      <button type="button" disabled={kept || changing} onClick={() => void followOpenBook()}>
        {elsewhere === "closed" ? "回到起始页" : "切换过去"}
      </button>
    </div>
  );
}
