// The margin's hover: the passages under the pointer in the text, the note
// the pointer rests on (opened after the bubble delay), and the focused note.
import { useEffect, useMemo, useRef, useState } from "react";
import type { EditorView } from "@tiptap/pm/view";
import { keysAt } from "./marginLayout";
import { cssMs, type Layout } from "./marginMeasure";

export function useMarginHover(view: EditorView | null, host: HTMLElement | null, layout: Layout) {
  const [hoverKeys, setHoverKeys] = useState<string[]>([]);
  const [rested, setRested] = useState<string | null>(null);
  const [focused, setFocused] = useState<string | null>(null);

  // Hover over the text: the hit boxes under the pointer.
  useEffect(() => {
    if (!host) return;
    const move = (e: PointerEvent) => {
      const rect = host.getBoundingClientRect();
      const x = e.clientX - rect.left + host.scrollLeft - layout.areaLeft;
      const y = e.clientY - rect.top + host.scrollTop - layout.areaTop;
      const keys = keysAt(layout.hits, x, y);
      setHoverKeys((prev) => (prev.length === keys.length && prev.every((k, i) => k === keys[i]) ? prev : keys));
    };
    const leave = () => setHoverKeys((prev) => (prev.length ? [] : prev));
    view?.dom.addEventListener("pointermove", move);
    view?.dom.addEventListener("pointerleave", leave);
    return () => {
      view?.dom.removeEventListener("pointermove", move);
      view?.dom.removeEventListener("pointerleave", leave);
    };
  }, [host, view, layout]);

  const hot = useMemo(() => new Set(hoverKeys), [hoverKeys]);

  const [delay, setDelay] = useState(300);
  useEffect(() => {
    if (host) setDelay(cssMs(host, "--delay-bubble", 300));
  }, [host]);
  const restTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const enter = (key: string) => {
    setHoverKeys([key]);
    if (restTimer.current) clearTimeout(restTimer.current);
    restTimer.current = setTimeout(() => setRested(key), delay);
  };
  const leave = (key: string) => {
    if (restTimer.current) clearTimeout(restTimer.current);
    setRested((r) => (r === key ? null : r));
    setHoverKeys([]);
  };

  return { hot, rested, focused, setFocused, enter, leave };
}
