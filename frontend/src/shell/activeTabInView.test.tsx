import { act, useRef } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useActiveTabInView } from "./activeTabInView";

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

function Strip({ active }: { active: string }) {
  const strip = useRef<HTMLDivElement>(null);
  useActiveTabInView(strip, active, "");
  return (
    <div ref={strip} className="strip">
      {["a", "b"].map((id) => (
        <span key={id} data-id={id} className={id === active ? "tab-item-active" : undefined} />
      ))}
    </div>
  );
}

const box = (left: number, right: number) =>
  ({ left, right, top: 0, bottom: 10, width: right - left, height: 10, x: left, y: 0, toJSON: () => ({}) }) as DOMRect;

/** Observers that report the active tab at `tab` in a strip of 0..100; `fire` delivers a report. */
function stubObserver(tab: DOMRect) {
  const observers: { fire: () => void; live: boolean }[] = [];
  vi.stubGlobal(
    "IntersectionObserver",
    class {
      entry = {
        fire: () => this.callback([{ rootBounds: box(0, 100), boundingClientRect: tab } as IntersectionObserverEntry], this as unknown as IntersectionObserver),
        live: false,
      };
      constructor(private callback: IntersectionObserverCallback) {
        observers.push(this.entry);
      }
      observe() {
        this.entry.live = true;
      }
      disconnect() {
        this.entry.live = false;
      }
    },
  );
  return () => {
    for (const o of observers.filter((o) => o.live)) o.fire();
  };
}

function mountStrip(): HTMLElement {
  const host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  act(() => root!.render(<Strip active="b" />));
  return host.querySelector<HTMLElement>(".strip")!;
}

describe("the active tab kept in view", () => {
  it("reads no box while rendering, and scrolls the tab in from what the observer measured", () => {
    const fire = stubObserver(box(120, 180));
    const read = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect");
    const strip = mountStrip();
    // Rendering alone reads no layout.
    expect(strip.scrollLeft).toBe(0);
    fire();
    expect(read).not.toHaveBeenCalled();
    expect(strip.scrollLeft).toBe(80);
    vi.unstubAllGlobals();
    read.mockRestore();
  });

  it("leaves the strip's scroll untouched, unread too, when the tab is in view", () => {
    const fire = stubObserver(box(10, 50));
    const strip = mountStrip();
    const scroll = vi.fn(() => 0);
    const moved = vi.fn();
    Object.defineProperty(strip, "scrollLeft", { configurable: true, get: scroll, set: moved });
    fire();
    expect(scroll).not.toHaveBeenCalled();
    expect(moved).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });
});
