// While a run streams, the editor keeps the card's newest line in view,
// until the author scrolls the card out of sight; scrolling back to it
// follows again.
import { useEffect, useRef } from "react";
import type { Phase } from "./candidate";

/** Room kept between the card's foot and the editor's edge. */
const MARGIN = 16;

interface Span {
  top: number;
  bottom: number;
}

/**
 * The editor's scroll offset that brings the card's foot into view, or null
 * when it is in view already. A card taller than the editor shows its foot,
 * where the text comes in.
 */
export function followScroll(card: Span, view: Span, scrollTop: number): number | null {
  const low = view.bottom - MARGIN;
  if (card.bottom <= low && card.bottom >= view.top + MARGIN) return null;
  return Math.max(0, scrollTop + card.bottom - low);
}

/** Whether the author, having scrolled, still sees the card's foot. */
export function footInView(card: Span, view: Span): boolean {
  return card.bottom >= view.top && card.top <= view.bottom && card.bottom <= view.bottom + MARGIN;
}

const rect = (el: Element): Span => el.getBoundingClientRect();

/** Follows the card `element` of the candidate `id` while it is asked for and streams, and once more as it settles. */
export function useFollowCard(element: HTMLElement, id: string | null, phase: Phase | null, length: number): void {
  const follow = useRef<string | null>(null);
  const ours = useRef<number | null>(null);
  // A new candidate is followed afresh; effects run in order, so before it is first measured.
  useEffect(() => {
    follow.current = id;
  }, [id]);
  const live = id !== null && (phase === "asking" || phase === "streaming");

  useEffect(() => {
    const scroller = element.closest<HTMLElement>(".chapter-editor");
    if (!live || !scroller) return;
    const heard = () => {
      if (ours.current !== null && Math.abs(scroller.scrollTop - ours.current) < 2) return;
      ours.current = null;
      follow.current = footInView(rect(element), rect(scroller)) ? id : null;
    };
    scroller.addEventListener("scroll", heard, { passive: true });
    return () => scroller.removeEventListener("scroll", heard);
  }, [element, id, live]);

  useEffect(() => {
    if (id === null || phase === null || phase === "accepting") return;
    // The editor places the card in its own effect: measured on the next frame.
    const frame = requestAnimationFrame(() => {
      const scroller = element.closest<HTMLElement>(".chapter-editor");
      if (follow.current !== id || !scroller || !element.isConnected) return;
      const next = followScroll(rect(element), rect(scroller), scroller.scrollTop);
      if (next !== null) {
        scroller.scrollTop = next;
        ours.current = scroller.scrollTop;
      }
      if (phase === "ready" || phase === "interrupted") follow.current = null;
    });
    return () => cancelAnimationFrame(frame);
  }, [element, id, phase, length]);
}
