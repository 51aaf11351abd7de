import { useEffect, useRef, type ReactNode } from "react";
import { openFinishDialog } from "../home/openFinish";
import type { ChapterSession } from "./chapterSession";
import { SAVE_STATE_TEXT, wordFigures } from "./editor/saveState";
import { statusFields, useSessionFields } from "./useSessionFields";

/**
 * The counts and the save state under the editor. The counts follow the
 * typing, so their text is written straight into the element instead of
 * through a render of the page's tree; React leaves the element's content alone.
 */
export function StatusLine({ session, children }: { session: ChapterSession; children?: ReactNode }) {
  const { lost, saveState } = useSessionFields(session, statusFields);
  const words = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    const element = words.current!;
    const text = element.appendChild(document.createTextNode(""));
    let shown: [number, number | null] | null = null;
    const show = () => {
      const { chapterWords, stats } = session.getState();
      const today = stats ? stats.todayWords : null;
      if (shown && shown[0] === chapterWords && shown[1] === today) return;
      shown = [chapterWords, today];
      // The same text node throughout: changing its data lays out the line again, and nothing else.
      text.data = wordFigures(chapterWords, today);
    };
    show();
    // While the author types, the count waits until the session says typing rested: changed with
    // every key, it lays out and paints the status line in each key's frame.
    const stop = session.subscribe(() => {
      if (!session.typingRests()) show();
    });
    return () => {
      stop();
      text.remove();
    };
  }, [session]);
  const stateText = lost ? "有内容没能保存，请把它复制出来" : SAVE_STATE_TEXT[saveState];
  const stateIsError = lost !== null || saveState === "error";
  return (
    <footer className="write-status" data-tour-id="write.status">
      <span className="write-words" ref={words} />
      {children}
      <button type="button" className="link write-finish" onClick={() => void openFinishDialog()}>
        收工
      </button>
      <span className={stateIsError ? "write-save-state is-error" : "write-save-state"} aria-live="polite">
        {stateText}
      </span>
    </footer>
  );
}
