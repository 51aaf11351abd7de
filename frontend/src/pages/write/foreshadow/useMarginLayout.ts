// The margin's records and layout: the records of the chapter's marks (kept
// as they were while an input method composes), measured into a layout once
// per animation frame whenever the text, the window or a drawn note changed.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { EditorView } from "@tiptap/pm/view";
import type { ClearedAnchor } from "../../../bridge/wireChapters";
import type { RegistryView } from "../../../bridge/wireForeshadow";
import { EMPTY_LAYOUT, measureLayout, readDrawnSizes, type DrawnSizes, type Layout } from "./marginMeasure";
import { computeMarginRecords, type ChapterNumbering, type MarginRecords } from "./tracking";

export interface MarginSnapshot {
  chapterId: number;
  saved: string;
  registry: RegistryView;
}

export interface MarginLayoutInput {
  view: EditorView | null;
  host: HTMLElement | null;
  chapterId: number;
  numbering: ChapterNumbering;
  snapshot: MarginSnapshot;
  text: string;
  cleared: () => readonly ClearedAnchor[];
}

export function useMarginLayout({ view, host, chapterId, numbering, snapshot, text, cleared }: MarginLayoutInput) {
  // While an input method composes, the records and notes stay as they were.
  const [composing, setComposing] = useState(false);
  const frozen = useRef<MarginRecords | null>(null);
  const records = useMemo(
    () => computeMarginRecords(snapshot.registry, chapterId, snapshot.saved, text, numbering, cleared()),
    // The cleared list changes with the text.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [snapshot, chapterId, text, numbering],
  );
  if (!composing) frozen.current = records;
  const shown = frozen.current ?? records;

  const [layout, setLayout] = useState<Layout>(EMPTY_LAYOUT);
  const drawn = useRef<DrawnSizes>({ heights: new Map(), missingHeight: undefined, openBottom: null });

  // Layout: measured from the editor's lines, one run per animation frame.
  const frame = useRef<number | null>(null);
  const measure = useCallback(() => {
    frame.current = null;
    // A frame asked for by an editor that a new chapter or text has since replaced measures nothing.
    if (!view || view.isDestroyed || !host || composing) return;
    setLayout(measureLayout(view, host, shown, drawn.current));
  }, [view, host, composing, shown]);
  const schedule = useCallback(() => {
    if (frame.current === null) frame.current = requestAnimationFrame(measure);
  }, [measure]);

  useLayoutEffect(() => {
    schedule();
  }, [schedule]);
  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    },
    [],
  );
  useEffect(() => {
    if (!view) return;
    const dom = view.dom;
    const compose = (e: Event) => {
      setComposing(e.type === "compositionstart");
    };
    dom.addEventListener("compositionstart", compose);
    dom.addEventListener("compositionend", compose);
    window.addEventListener("resize", schedule);
    void document.fonts?.ready.then(schedule);
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(schedule);
    observer?.observe(dom);
    return () => {
      dom.removeEventListener("compositionstart", compose);
      dom.removeEventListener("compositionend", compose);
      window.removeEventListener("resize", schedule);
      observer?.disconnect();
    };
  }, [view, schedule]);

  // The lane's height goes to the chapter body.
  useEffect(() => {
    if (!host) return;
    host.style.setProperty("--chapter-foreshadow-height", `${layout.height}px`);
    host.classList.add("has-foreshadow-margin");
    return () => {
      host.style.removeProperty("--chapter-foreshadow-height");
      host.classList.remove("has-foreshadow-margin");
    };
  }, [host, layout.height]);

  // Measured note heights feed the next layout.
  const lane = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = lane.current;
    if (!el) return;
    if (readDrawnSizes(el, drawn.current)) schedule();
  });

  return { composing, shown, layout, lane };
}
