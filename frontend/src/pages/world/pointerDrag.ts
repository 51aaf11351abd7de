import { useRef, type PointerEvent as ReactPointerEvent } from "react";

const DRAG_MIN = 4;

interface DragHandlers<T> {
  enabled: boolean;
  /** The pointer moved while dragging `item`. */
  onMove: (item: T, x: number, y: number) => void;
  /** The pointer was let go after a drag of at least 4 pixels. */
  onDrop: (item: T, x: number, y: number) => void;
  /** The drag is over, dropped or not. */
  onEnd: () => void;
}

/**
 * Dragging with pointer events (the desktop web view and a browser behave
 * alike; HTML drag and drop does not), the pointer captured by the element it
 * started on. A travel under 4 pixels is left to the click that follows; the
 * click after a real drag is told apart by `wasDragged`.
 */
export function usePointerDrag<T>({ enabled, onMove, onDrop, onEnd }: DragHandlers<T>) {
  const drag = useRef<{ item: T; id: number; x: number; y: number; moved: boolean } | null>(null);
  const dropped = useRef(false);
  const end = () => {
    drag.current = null;
    onEnd();
  };
  return {
    handlers: (item: T) => ({
      onPointerDown: (e: ReactPointerEvent<HTMLElement>) => {
        dropped.current = false;
        if (e.button !== 0 || !enabled) return;
        e.currentTarget.setPointerCapture?.(e.pointerId);
        drag.current = { item, id: e.pointerId, x: e.clientX, y: e.clientY, moved: false };
      },
      onPointerMove: (e: ReactPointerEvent<HTMLElement>) => {
        const d = drag.current;
        if (!d || d.id !== e.pointerId) return;
        if (!d.moved && Math.hypot(e.clientX - d.x, e.clientY - d.y) < DRAG_MIN) return;
        d.moved = true;
        onMove(d.item, e.clientX, e.clientY);
      },
      onPointerUp: (e: ReactPointerEvent<HTMLElement>) => {
        const d = drag.current;
        end();
        if (!d || d.id !== e.pointerId || !d.moved) return;
        dropped.current = true;
        onDrop(d.item, e.clientX, e.clientY);
      },
      onPointerCancel: end,
    }),
    /** True for the click that ends a drag; the flag is spent by asking. */
    wasDragged: () => {
      const was = dropped.current;
      dropped.current = false;
      return was;
    },
  };
}
