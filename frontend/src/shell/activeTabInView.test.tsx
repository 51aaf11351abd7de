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

describe("the active tab kept in view", () => {
  it("reads the boxes only once the next layout is done, then scrolls the tab in", () => {
    const observers: { fire: () => void; live: boolean }[] = [];
    vi.stubGlobal(
      "ResizeObserver",
      class {
        entry = { fire: () => this.callback([], this as unknown as ResizeObserver), live: false };
        constructor(private callback: ResizeObserverCallback) {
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
    const read = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const shift = this.parentElement?.scrollLeft ?? 0;
      return this.classList.contains("strip") ? box(0, 100) : box(120 - shift, 180 - shift);
    });
    const host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
    act(() => root!.render(<Strip active="b" />));
    const strip = host.querySelector<HTMLElement>(".strip")!;
    // Rendering alone reads no layout.
    expect(read).not.toHaveBeenCalled();
    expect(strip.scrollLeft).toBe(0);
    for (const o of observers.filter((o) => o.live)) o.fire();
    expect(read).toHaveBeenCalled();
    expect(strip.scrollLeft).toBe(80);
  });
});
