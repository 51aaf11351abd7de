import { useEffect, useRef } from "react";
import { assetUrl } from "../../bridge/wireInspiration";
import type { OrbController } from "./orbController";

/** The quick note: typed text is saved as it goes; Enter (without Shift) records it. */
export function NotePanel({ orb }: { orb: OrbController }) {
  const box = useRef<HTMLTextAreaElement>(null);
  const { draft } = orb.note;
  const books = orb.catalog?.books ?? [];
  useEffect(() => box.current?.focus(), []);
  return (
    <form
      className="orb-note"
      aria-label={orb.note.itemId === null ? "随手记" : "补充灵感"}
      onSubmit={(e) => {
        e.preventDefault();
        void orb.recordNote();
      }}
    >
      <textarea
        ref={box}
        className="orb-note-text"
        aria-label="随手记内容"
        placeholder="记下此刻的灵感…"
        value={draft.body}
        onChange={(e) => orb.note.edit({ body: e.target.value })}
        onPaste={(e) => {
          const picture = [...e.clipboardData.files].find((f) => f.type.startsWith("image/"));
          if (!picture) return;
          e.preventDefault();
          void orb.pastePicture(picture);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
            e.preventDefault();
            void orb.recordNote();
          } else if (e.key === "Escape") {
            e.preventDefault();
            void orb.closePanel();
          }
        }}
      />
      {draft.thumbnailPath ? (
        <div className="orb-note-picture">
          <img src={assetUrl(draft.thumbnailPath)} alt="贴入的图片" />
          <button type="button" className="orb-quiet-button" onClick={() => orb.note.edit({ thumbnailPath: null })}>
            移除图片
          </button>
        </div>
      ) : null}
      <div className="orb-note-bar">
        <select aria-label="收进" className="orb-note-book" value={draft.bookUid ?? ""} onChange={(e) => orb.note.edit({ bookUid: e.target.value || null })}>
          <option value="">收件箱</option>
          {books.map((b) => (
            <option key={b.uid} value={b.uid}>
              {b.title}
            </option>
          ))}
        </select>
        <button type="button" className="orb-quiet-button" onClick={() => void orb.closePanel()}>
          收起
        </button>
        <button type="submit" className="orb-primary" disabled={!orb.note.canRecord()}>
          收录
        </button>
      </div>
    </form>
  );
}
