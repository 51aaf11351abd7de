import { act, useRef, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Anchor } from "./placement";
import { MenuButton, PopupMenu, usePopupPlacement } from "./PopupMenu";

let root: Root | null = null;
let closes = 0;

// jsdom lays nothing out: menus measure 200×300, standing wherever their
// containing block starts (the window's corner, or `origin` under a transform).
let origin = { left: 0, top: 0 };
beforeEach(() => {
  closes = 0;
  origin = { left: 0, top: 0 };
  vi.spyOn(window, "innerWidth", "get").mockReturnValue(1400);
  vi.spyOn(window, "innerHeight", "get").mockReturnValue(900);
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    if (this.getAttribute("role") !== "menu") return new DOMRect(1300, 40, 90, 30);
    const left = origin.left + parseFloat(this.style.left || "0");
    const top = origin.top + parseFloat(this.style.top || "0");
    return new DOMRect(left, top, 200, 300);
  });
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  vi.restoreAllMocks();
});

function Harness({ anchor }: { anchor?: Anchor }) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  return (
    <>
      <button type="button" id="opener" ref={button} onClick={() => setOpen(!open)}>
        菜单
      </button>
      <button type="button" id="elsewhere">
        别处
      </button>
      {open && (
        <PopupMenu label="操作" anchor={anchor ?? (() => button.current!.getBoundingClientRect())} owner={button} onClose={() => (closes++, setOpen(false))}>
          <button type="button" role="menuitem" id="one">
            一
          </button>
          <button type="button" role="menuitem" id="off" disabled>
            不可用
          </button>
          <button type="button" role="menuitem" id="two">
            二
          </button>
        </PopupMenu>
      )}
    </>
  );
}

function mount(anchor?: Anchor) {
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  act(() => root!.render(<Harness anchor={anchor} />));
  const opener = document.getElementById("opener")!;
  opener.focus();
  act(() => opener.click());
}

const menu = () => document.querySelector<HTMLElement>("[role='menu']");
const focusedId = () => (document.activeElement as HTMLElement | null)?.id;
const press = (key: string, init: KeyboardEventInit = {}) =>
  act(() => {
    document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }));
  });

function Bubble({ at }: { at: Anchor | null }) {
  const ref = useRef<HTMLDivElement>(null);
  usePopupPlacement(ref, () => at);
  return <div ref={ref} role="menu" className="bubble" />;
}

describe("placing a popup that may have nothing to stand by", () => {
  it("is placed while it has an anchor and left to its styles once it has none", () => {
    const container = document.createElement("div");
    document.body.append(container);
    root = createRoot(container);
    act(() => root!.render(<Bubble at={{ x: 1350, y: 100 }} />));
    const bubble = document.querySelector<HTMLElement>(".bubble")!;
    expect({ left: bubble.style.left, top: bubble.style.top }).toEqual({ left: "1150px", top: "100px" });
    act(() => root!.render(<Bubble at={null} />));
    expect(bubble.hasAttribute("style")).toBe(false);
  });
});

describe("a popup menu", () => {
  it.each([
    ["under its button, ending at its right edge near the window's", undefined, { left: "1190px", top: "70px" }],
    ["above a right-click near the bottom", { x: 500, y: 850 }, { left: "500px", top: "550px" }],
    ["left of a right-click near the right edge", { x: 1350, y: 100 }, { left: "1150px", top: "100px" }],
  ])("stands inside the window: %s", (_name, anchor, want) => {
    mount(anchor);
    expect(menu()!.style.position).toBe("fixed");
    expect({ left: menu()!.style.left, top: menu()!.style.top }).toEqual(want);
  });

  it("makes up for an ancestor that moves fixed boxes with it", () => {
    origin = { left: 30, top: 50 };
    mount({ x: 500, y: 850 });
    // Drawn at origin + style, which is where it belongs.
    expect(menu()!.getBoundingClientRect()).toMatchObject({ left: 500, top: 550 });
  });

  it("scrolls when taller than the window and is placed again when the window changes", () => {
    mount({ x: 500, y: 30 });
    expect(menu()!.style.maxHeight).toBe("");
    vi.spyOn(window, "innerHeight", "get").mockReturnValue(200);
    act(() => void window.dispatchEvent(new Event("resize")));
    expect(menu()!.style).toMatchObject({ top: "30px", maxHeight: "166px", overflowY: "auto" });
  });

  it("takes the focus on its first entry and moves with the arrows past disabled ones", () => {
    mount();
    expect(focusedId()).toBe("one");
    press("ArrowDown");
    expect(focusedId()).toBe("two");
    press("ArrowDown");
    expect(focusedId()).toBe("one");
    press("ArrowUp");
    expect(focusedId()).toBe("two");
    press("Home");
    expect(focusedId()).toBe("one");
    press("End");
    expect(focusedId()).toBe("two");
  });

  it("closes on Escape, not while composing, and gives the focus back to its button", () => {
    mount();
    press("Escape", { isComposing: true });
    expect(menu()).not.toBeNull();
    press("Escape");
    expect(closes).toBe(1);
    expect(menu()).toBeNull();
    expect(focusedId()).toBe("opener");
  });

  it("closes on a press outside, but not on its own button, which toggles it", () => {
    mount();
    act(() => void document.getElementById("opener")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    act(() => void document.getElementById("one")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(menu()).not.toBeNull();
    act(() => void document.getElementById("elsewhere")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(closes).toBe(1);
    expect(menu()).toBeNull();
  });
});

describe("a menu button", () => {
  it("lets its face drop a tooltip while its menu is open, so the tooltip never covers the entries", () => {
    const host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
    act(() =>
      root!.render(
        <MenuButton className="face" menuClassName="list" content={(open) => <span title={open ? undefined : "很长的书名"}>书名</span>}>
          {(close) => (
            <button type="button" role="menuitem" onClick={close}>
              打开其他书…
            </button>
          )}
        </MenuButton>,
      ),
    );
    const face = () => host.querySelector(".face span")!;
    expect(face().getAttribute("title")).toBe("很长的书名");
    act(() => host.querySelector<HTMLButtonElement>(".face")!.click());
    expect(host.querySelector('[role="menu"]')).not.toBeNull();
    expect(face().hasAttribute("title")).toBe(false);
    act(() => host.querySelector<HTMLButtonElement>('[role="menuitem"]')!.click());
    expect(host.querySelector('[role="menu"]')).toBeNull();
    expect(face().getAttribute("title")).toBe("很长的书名");
    host.remove();
  });
});
