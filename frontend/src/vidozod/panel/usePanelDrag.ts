import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from "react";
import { clampDrag, pullBack, type Point } from "./panelModel";

interface DragStart {
  pointer: Point;
  box: Point & { width: number; height: number };
}

const viewSize = () => ({ width: window.innerWidth, height: window.innerHeight });

/** The panel's dragged place (null: the stylesheet's), moved by the header and kept inside the window. */
export function usePanelDrag(panel: RefObject<HTMLElement | null>) {
  const [position, setPosition] = useState<Point | null>(null);
  const start = useRef<DragStart | null>(null);

  useEffect(() => {
    if (!position) return;
    const onResize = () => {
      const node = panel.current;
      if (!node) return;
      setPosition((at) => at && pullBack(at, { width: node.offsetWidth, height: node.offsetHeight }, viewSize()));
    };
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, [position, panel]);

  const onPointerDown = (e: ReactPointerEvent<HTMLElement>) => {
    const node = panel.current;
    if (e.button !== 0 || !node) return;
    const box = node.getBoundingClientRect();
    start.current = { pointer: { left: e.clientX, top: e.clientY }, box: { left: box.left, top: box.top, width: box.width, height: box.height } };
    e.currentTarget.setPointerCapture?.(e.pointerId);
    e.preventDefault();
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLElement>) => {
    const from = start.current;
    if (!from) return;
    const moved = { left: from.box.left + e.clientX - from.pointer.left, top: from.box.top + e.clientY - from.pointer.top };
    setPosition(clampDrag(moved, from.box, viewSize()));
  };
  const end = () => {
    start.current = null;
  };
  return { position, handlers: { onPointerDown, onPointerMove, onLostPointerCapture: end, onPointerUp: end } };
}
