import { useRef, useState, type DragEvent } from "react";
import type { CatalogueChapter, CatalogueVolume } from "../../bridge/api";
import { dropOrder } from "./catalogue";

/** The chapter being dragged and the volume it came from. */
export interface DragSource {
  id: number;
  volumeId: number | null;
}

/** The row a drop would land at, and on which side. */
export interface DropMark {
  id: number;
  after: boolean;
}

/** The mark a drag over `target` shows; none for another volume's row or the dragged row itself. */
export function dropMarkFor(drag: DragSource | null, target: number, volumeId: number | null, after: boolean): DropMark | null {
  if (!drag || drag.volumeId !== volumeId || drag.id === target) return null;
  return { id: target, after };
}

/** The volume's new order after a drop, or null when the drop changes nothing or comes from another volume. */
export function dropResult(drag: DragSource | null, volume: CatalogueVolume, target: number, after: boolean): number[] | null {
  if (!drag || drag.volumeId !== volume.id) return null;
  return dropOrder(
    volume.chapters.map((c) => c.id),
    drag.id,
    target,
    after,
  );
}

/** A pointer in the lower half of a row drops after it. */
const lowerHalf = (e: DragEvent<HTMLElement>) => {
  const rect = e.currentTarget.getBoundingClientRect();
  return e.clientY > rect.top + rect.height / 2;
};

/**
 * Dragging chapters to reorder them inside their volume: the title is the
 * drag source, the row the drop target, and the mark shows where it lands.
 */
export function useCatalogueDrag(enabled: boolean, onReorder: (volumeId: number | null, orderedIds: number[]) => unknown) {
  // Read from a ref: a drop can come before the render that follows the drag start.
  const dragRef = useRef<DragSource | null>(null);
  const [dropAt, setDropAt] = useState<DropMark | null>(null);
  // The dragged row stays built while the list scrolls under the drag, or its drag end would be lost.
  const [dragging, setDragging] = useState<number | null>(null);

  const sourceProps = (chapter: CatalogueChapter, volumeId: number | null) => ({
    draggable: enabled,
    onDragStart: (e: DragEvent) => {
      dragRef.current = { id: chapter.id, volumeId };
      setDragging(chapter.id);
      try {
        e.dataTransfer?.setData("text/plain", String(chapter.id));
        if (e.dataTransfer) e.dataTransfer.effectAllowed = "move";
      } catch {
        // Some engines refuse data on synthetic drags; the state above is enough.
      }
    },
    onDragEnd: () => {
      dragRef.current = null;
      setDropAt(null);
      setDragging(null);
    },
  });

  const targetProps = (chapter: CatalogueChapter, volume: CatalogueVolume) => ({
    onDragOver: (e: DragEvent<HTMLElement>) => {
      const mark = dropMarkFor(dragRef.current, chapter.id, volume.id, lowerHalf(e));
      if (!mark) return;
      e.preventDefault();
      if (dropAt?.id !== mark.id || dropAt.after !== mark.after) setDropAt(mark);
    },
    onDragLeave: () => {
      if (dropAt?.id === chapter.id) setDropAt(null);
    },
    onDrop: (e: DragEvent<HTMLElement>) => {
      const drag = dragRef.current;
      if (!drag || drag.volumeId !== volume.id) return;
      e.preventDefault();
      const next = dropResult(drag, volume, chapter.id, lowerHalf(e));
      dragRef.current = null;
      setDropAt(null);
      setDragging(null);
      if (next) onReorder(volume.id, next);
    },
  });

  return { dropAt, dragging, sourceProps, targetProps };
}
