import { useRef, useState, type DragEvent } from "react";
import type { CatalogueChapter, CatalogueVolume } from "../../bridge/api";
import { arcLabel, dropOrder, topArcOf, type ArcMap } from "./catalogue";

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

/** What a drop moved, for the page's notice and its undo. */
export interface DropMove {
  chapterId: number;
  title: string;
  targetTitle: string;
  after: boolean;
  /** The arc the chapter takes where it lands; absent when it keeps its own. */
  arcId?: number | null;
  /** The arc it leaves and the arc it joins, as the catalogue names them ("" for none). */
  fromArc: string;
  toArc: string;
}

/**
 * The arc a dragged chapter takes where it lands, so that the drop cuts no
 * arc in two: beside a chapter of its own arc it keeps it; inside another
 * group it joins that group (the arc of the chapter before it); at the edge
 * of a group it keeps its arc only when no other chapter of the volume has
 * it, and otherwise leaves it. Arcs the map does not know count as none.
 */
export function arcAfterDrop(ordered: CatalogueChapter[], movedId: number, arcs: ArcMap): number | null {
  const at = ordered.findIndex((c) => c.id === movedId);
  const known = (id: number | null) => (id !== null && arcs[id] ? id : null);
  const own = known(ordered[at].arcId);
  const before = at > 0 ? known(ordered[at - 1].arcId) : undefined;
  const after = at + 1 < ordered.length ? known(ordered[at + 1].arcId) : undefined;
  if (own === before || own === after) return ordered[at].arcId;
  const top = (id: number | null) => topArcOf(arcs, id)?.id ?? null;
  let landed: number | null;
  if (before !== undefined && after !== undefined && top(before) === top(after)) landed = before;
  else landed = ordered.some((c) => c.id !== movedId && known(c.arcId) === own) ? null : own;
  return landed === own ? ordered[at].arcId : landed;
}

/** The drop as the page reports it: the chapter, where it went and the arc it takes there. */
export function dropMove(volume: CatalogueVolume, next: number[], drag: DragSource, target: number, after: boolean, arcs: ArcMap): DropMove {
  const byId = new Map(volume.chapters.map((c) => [c.id, c]));
  const moved = byId.get(drag.id)!;
  const arcId = arcAfterDrop(
    next.map((id) => byId.get(id)!),
    drag.id,
    arcs,
  );
  const move: DropMove = {
    chapterId: drag.id,
    title: moved.title,
    targetTitle: byId.get(target)?.title ?? "",
    after,
    fromArc: arcLabel(arcs, moved.arcId),
    toArc: arcLabel(arcs, arcId),
  };
  if (arcId !== moved.arcId) move.arcId = arcId;
  return move;
}

/** Long titles are cut in the notice, which stands in a narrow column. */
export function noticeTitle(title: string): string {
  const chars = Array.from(title);
  return chars.length > 16 ? chars.slice(0, 15).join("") + "…" : title;
}

/** The notice after a drop: what moved where, and the arc it left or joined. */
export function moveNotice(move: DropMove): string {
  const where = `已把「${noticeTitle(move.title)}」移到「${noticeTitle(move.targetTitle)}」${move.after ? "之后" : "之前"}`;
  if (move.arcId === undefined) return where;
  if (move.toArc === "") return `${where}，移出篇章「${move.fromArc}」`;
  return `${where}，归入篇章「${move.toArc}」`;
}

/**
 * The volume's order with `chapterId` back where it stood in `before`: ahead
 * of its old follower, else behind its old predecessor, of those still there.
 * Null when it is no longer in the volume or already stands there.
 */
export function orderPuttingBack(current: number[], before: number[], chapterId: number): number[] | null {
  if (!current.includes(chapterId)) return null;
  const rest = current.filter((id) => id !== chapterId);
  const was = before.indexOf(chapterId);
  const follower = before.slice(was + 1).find((id) => rest.includes(id));
  const predecessor = before
    .slice(0, Math.max(was, 0))
    .reverse()
    .find((id) => rest.includes(id));
  const at =
    follower !== undefined ? rest.indexOf(follower) : predecessor !== undefined ? rest.indexOf(predecessor) + 1 : Math.min(Math.max(was, 0), rest.length);
  rest.splice(at, 0, chapterId);
  return rest.every((id, i) => id === current[i]) ? null : rest;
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
export function useCatalogueDrag(enabled: boolean, arcs: ArcMap, onReorder: (volumeId: number | null, orderedIds: number[], move?: DropMove) => unknown) {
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
      if (next) onReorder(volume.id, next, dropMove(volume, next, drag, chapter.id, lowerHalf(e), arcs));
    },
  });

  return { dropAt, dragging, sourceProps, targetProps };
}
