import { useLayoutEffect, useRef, useState } from "react";
import { usePanelTour } from "../../shell/TourLayer";
import { useAppStore } from "../../store/appStore";
import { SaveNotice } from "./SaveNotice";
import { useWeaveEditor, type EditorProps } from "./useWeaveEditor";

const LAYERS = "#weave-event-page, #weave-god-mode";
const OVER_TOOLBAR = "#weave-event-page:not([hidden]), #weave-god-mode:not([hidden])";

/** Where the help button floats: beside the frame's undo and redo, inside the frame's box. */
function useHelpPlace(frame: HTMLIFrameElement | null, ready: boolean) {
  const [place, setPlace] = useState<{ top: number; right: number } | null>(null);
  const placeRef = useRef(setPlace);
  useLayoutEffect(() => {
    const doc = ready ? frame?.contentDocument : null;
    if (!frame || !doc) return;
    const measure = () => {
      const target = doc.querySelector<HTMLElement>("[data-tour-id='weave.history']");
      // The event page and god mode lie over the toolbar with headers of their own.
      if (!target || doc.querySelector(OVER_TOOLBAR)) return placeRef.current(null);
      const box = target.getBoundingClientRect();
      // Beside the buttons when the toolbar leaves room after them, else just before them: never over them.
      const after = frame.clientWidth - box.right - 40;
      const right = after >= 8 ? after : frame.clientWidth - box.left + 8;
      placeRef.current({ top: frame.offsetTop + Math.max(8, box.top + box.height / 2 - 16), right });
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(frame);
    const toolbar = doc.getElementById("weave-toolbar");
    if (toolbar) observer.observe(toolbar);
    window.addEventListener("resize", measure);
    doc.addEventListener("scroll", measure, true);
    const shown = new MutationObserver(measure);
    for (const layer of doc.querySelectorAll(LAYERS)) shown.observe(layer, { attributes: true, attributeFilter: ["hidden"] });
    return () => {
      shown.disconnect();
      observer.disconnect();
      window.removeEventListener("resize", measure);
      doc.removeEventListener("scroll", measure, true);
    };
  }, [frame, ready]);
  return place;
}

/** The editor: the frame with its session, the save notice above it and the help button over it. */
export function StoryWeaveEditor(props: EditorProps) {
  const editor = useWeaveEditor(props);
  const bookChanging = useAppStore((s) => s.bookChanging);
  const tour = usePanelTour("story-weave", editor.ready);
  const help = useHelpPlace(editor.frameRef.current, editor.ready);
  return (
    <div className="weave-host">
      <SaveNotice editor={editor} />
      {!editor.ready &&
        (editor.timedOut ? (
          <div className="weave-placeholder" role="alert">
            <p>故事脉络编辑器没能加载。</p>
            <button type="button" onClick={editor.reload}>
              重新加载编辑器
            </button>
          </div>
        ) : (
          <p className="tab-wait">正在打开故事脉络…</p>
        ))}
      <iframe
        ref={editor.frameRef}
        className="weave-frame"
        title="故事脉络"
        src={editor.src}
        data-tour-frame=""
        style={editor.ready ? undefined : { visibility: "hidden" }}
        inert={editor.inert}
      />
      {editor.hostDialogs}
      {editor.ready && !bookChanging && help && (
        <button
          type="button"
          className="weave-help"
          aria-label="故事脉络说明"
          title="这一页怎么用"
          style={{ top: help.top, insetInlineEnd: help.right }}
          onClick={tour.open}
        >
          ?
        </button>
      )}
    </div>
  );
}
