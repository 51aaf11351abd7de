// Scrolling while an event, scene or telling is dragged: the page up near
// the window's top, the time axis near its top and bottom, the zones
// sideways near their right edge and their rail, and the reading rows up and
// down near their top and bottom. The zones run the drags;
// this watches the pointer while the page is marked as dragging.
import type { WeavePage } from "../page/context";
import { laneScroll, pageScrollUp, readingScroll } from "./drag";

export function mountAutoScroll(page: WeavePage): void {
  // "item": an event or scene; "reading": a telling, part head or grip of the reading zone.
  let kind: "item" | "reading" | "edge" | null = null;
  let pointer = { x: 0, y: 0 };
  let frame = 0;

  const step = () => {
    frame = 0;
    if (!kind || !page.busy()) return;
    let scrolled = false;
    const scroller = document.scrollingElement ?? document.documentElement;
    const reading = document.getElementById("weave-reading");
    const lanes = document.querySelector<HTMLElement>("[data-world=scroller]");
    const overLanes = !!lanes && document.elementFromPoint?.(pointer.x, pointer.y)?.closest("[data-world=lanes]");
    const inTimeline = document.elementFromPoint?.(pointer.x, pointer.y)?.closest("[data-internal-timeline]");
    if (kind === "item" && reading && !inTimeline) {
      const up = pageScrollUp(pointer.y, reading.getBoundingClientRect().top);
      if (up > 0) {
        const before = scroller.scrollTop;
        scroller.scrollTop -= up;
        scrolled ||= scroller.scrollTop !== before;
      }
    }
    if (lanes && overLanes) {
      const box = lanes.getBoundingClientRect();
      const dy = laneScroll(pointer.y, box.top, box.bottom);
      if (dy !== 0) {
        const before = lanes.scrollTop;
        lanes.scrollTop += dy;
        scrolled ||= lanes.scrollTop !== before;
      }
    }
    const rd = document.querySelector<HTMLElement>("[data-rd-scroller]");
    if ((kind === "item" || kind === "reading") && rd) {
      const box = rd.getBoundingClientRect();
      const rail = rd.closest("#weave-reading")?.querySelector(".rd-rail-head")?.getBoundingClientRect().right ?? box.left;
      const { dx, dy } = readingScroll(pointer, box, rail, rd.dataset.rdView === "chapters");
      if (dx !== 0 || dy !== 0) {
        const before = { left: rd.scrollLeft, top: rd.scrollTop };
        rd.scrollLeft += dx;
        rd.scrollTop += dy;
        scrolled ||= rd.scrollLeft !== before.left || rd.scrollTop !== before.top;
      }
    }
    // A frame that scrolled asks for another.
    if (scrolled) frame = requestAnimationFrame(step);
  };

  document.addEventListener(
    "pointerdown",
    (e) => {
      const target = e.target as HTMLElement;
      kind = !target.closest
        ? null
        : target.closest("[data-edge]")
          ? "edge"
          : target.closest("#weave-reading [data-grip], #weave-reading [data-occ], #weave-reading [data-part]")
            ? "reading"
            : target.closest(".sw-bar, [data-scene]")
              ? "item"
              : null;
    },
    true,
  );
  document.addEventListener("pointermove", (e) => {
    if (!kind || !(e.buttons & 1) || !page.busy()) return;
    pointer = { x: e.clientX, y: e.clientY };
    if (!frame) frame = requestAnimationFrame(step);
  });
  const stop = () => {
    kind = null;
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
  };
  document.addEventListener("pointerup", stop);
  document.addEventListener("pointercancel", stop);
}
