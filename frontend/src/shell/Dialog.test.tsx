import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Dialog } from "./Dialog";
import { focusables } from "./focus";

let root: Root | null = null;

afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

const cancels: string[] = [];

/** An opener button, and the dialog it opens; its 更多 stacks a second dialog on it. */
function Harness({ autofocus = false }: { autofocus?: boolean }) {
  const [open, setOpen] = useState(false);
  const [inner, setInner] = useState(false);
  const cancel = (which: string, close: () => void) => () => (cancels.push(which), close());
  return (
    <>
      <button type="button" id="opener" onClick={() => setOpen(true)}>
        打开
      </button>
      <button type="button" id="behind">
        后面
      </button>
      {open && (
        <Dialog label="外层" className="outer" onCancel={cancel("outer", () => setOpen(false))}>
          <input id="name" aria-label="名称" />
          <input
            id="swallow"
            aria-label="自己处理 Escape"
            onKeyDown={(e) => {
              if (e.key === "Escape") e.preventDefault();
            }}
          />
          <button type="button" id="middle" data-autofocus={autofocus || undefined}>
            中间
          </button>
          <button type="button" id="more" onClick={() => setInner(true)}>
            更多
          </button>
          <button type="button" id="cancel" onClick={cancel("outer", () => setOpen(false))}>
            取消
          </button>
          {inner && (
            <Dialog label="内层" className="inner" onCancel={cancel("inner", () => setInner(false))}>
              <button type="button" id="inner-ok">
                好
              </button>
            </Dialog>
          )}
        </Dialog>
      )}
    </>
  );
}

function mount(props: { autofocus?: boolean } = {}) {
  cancels.length = 0;
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  act(() => root!.render(<Harness {...props} />));
  const opener = byId("opener");
  opener.focus();
  act(() => opener.click());
}

const byId = (id: string) => document.getElementById(id) as HTMLElement;
const focusedId = () => (document.activeElement as HTMLElement | null)?.id;

/** Sends a key to the focused element, as a real one would be; answers whether something took it. */
function press(init: KeyboardEventInit): boolean {
  const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  act(() => {
    (document.activeElement ?? document.body).dispatchEvent(event);
  });
  return event.defaultPrevented;
}

describe("a modal dialog", () => {
  it.each([
    ["its first control", false, "name"],
    ["the control marked for it", true, "middle"],
  ])("takes the focus on %s when it opens", (_name, autofocus, want) => {
    mount({ autofocus });
    expect(focusedId()).toBe(want);
  });

  it("closes on Escape as its cancel button would and gives the focus back to the opener", () => {
    mount();
    byId("middle").focus();
    expect(press({ key: "Escape" })).toBe(true);
    expect(cancels).toEqual(["outer"]);
    expect(document.querySelector("[role='dialog']")).toBeNull();
    expect(focusedId()).toBe("opener");
  });

  it.each([
    ["while an input method composes", { key: "Escape", isComposing: true }, "name"],
    ["on the composition's own key code", { key: "Escape", keyCode: 229 }, "name"],
    ["when a control inside used the key itself", { key: "Escape" }, "swallow"],
  ])("stays open on Escape %s", (_name, init, at) => {
    mount();
    byId(at).focus();
    press(init);
    expect(cancels).toEqual([]);
    expect(document.querySelector("[role='dialog']")).not.toBeNull();
  });

  it.each([
    ["Tab on the last control goes to the first", "cancel", false, true, "name"],
    ["Shift+Tab on the first control goes to the last", "name", true, true, "cancel"],
    ["Tab in the middle is left to the browser", "swallow", false, false, "swallow"],
    ["Tab from outside comes back to the first", "body", false, true, "name"],
    ["Shift+Tab from outside comes back to the last", "body", true, true, "cancel"],
  ])("%s", (_name, from, shiftKey, taken, want) => {
    mount();
    if (from === "body") (document.activeElement as HTMLElement).blur();
    else byId(from).focus();
    expect(press({ key: "Tab", shiftKey })).toBe(taken);
    expect(focusedId() ?? "body").toBe(want);
  });

  it("with focusAfterFrame takes the focus once a frame is drawn, whatever took it meanwhile", () => {
    vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame", "setTimeout", "clearTimeout"] });
    const container = document.createElement("div");
    document.body.append(container);
    root = createRoot(container);
    act(() =>
      root!.render(
        <>
          <button type="button" id="page">
            页面
          </button>
          <Dialog label="启动" className="start" onCancel={() => {}} focusAfterFrame>
            <input id="key" aria-label="Key" data-autofocus />
          </Dialog>
        </>,
      ),
    );
    expect(focusedId()).not.toBe("key");
    act(() => byId("page").focus());
    expect(focusedId()).toBe("page");
    act(() => vi.advanceTimersByTime(50));
    expect(focusedId()).toBe("key");
    // From then on a focus behind is pulled back at once.
    act(() => byId("page").focus());
    expect(focusedId()).toBe("key");
    vi.useRealTimers();
  });

  it("pulls the focus back when something behind it takes it", () => {
    mount();
    act(() => byId("behind").focus());
    expect(focusedId()).toBe("name");
  });

  it("lets only the topmost of two dialogs answer, then hands the focus to the one below", () => {
    mount();
    byId("more").focus();
    act(() => byId("more").click());
    expect(focusedId()).toBe("inner-ok");
    expect(press({ key: "Tab" })).toBe(true);
    expect(focusedId()).toBe("inner-ok");
    press({ key: "Escape" });
    expect(cancels).toEqual(["inner"]);
    expect(document.querySelector(".outer")).not.toBeNull();
    expect(byId("inner-ok")).toBeNull();
    expect(focusedId()).toBe("more");
    press({ key: "Escape" });
    expect(cancels).toEqual(["inner", "outer"]);
    expect(focusedId()).toBe("opener");
  });
});

describe("the controls Tab can reach", () => {
  it("leaves out disabled, hidden, folded and unreachable ones", () => {
    const box = document.createElement("div");
    box.innerHTML = `
      <button id="a">a</button>
      <button id="off" disabled>off</button>
      <input id="hiddenInput" type="hidden">
      <div hidden><button id="inHidden">x</button></div>
      <span id="minus" tabindex="-1">x</span>
      <span id="zero" tabindex="0">x</span>
      <details><summary id="folded">更多</summary><button id="inFolded">x</button></details>
      <details open><summary id="unfolded">更多</summary><button id="inOpen">x</button></details>
      <select id="s"><option>1</option></select>
      <textarea id="t"></textarea>
      <a id="noHref">x</a><a id="link" href="#x">x</a>`;
    document.body.append(box);
    expect(focusables(box).map((el) => el.id)).toEqual(["a", "zero", "folded", "unfolded", "inOpen", "s", "t", "link"]);
  });
});
