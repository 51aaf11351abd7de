import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { initialTourState, useTourStore, type TourEnvironment } from "../store/tours";
import { Dialog } from "./Dialog";
import { TourLayer } from "./TourLayer";

let root: Root | null = null;
let host: HTMLDivElement;

beforeEach(() => {
  useTourStore.setState({ ...initialTourState, auto: true, seen: {}, active: null, queue: [], afterFinish: 0 }, true);
  host = document.body.appendChild(document.createElement("div"));
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  host.remove();
});

const env: TourEnvironment = { now: 0, blocked: false, visible: () => true, focused: null, aiOn: true, script: false, moduleOn: () => true };

/** The lore tour's targets, and a button that opens a modal dialog over them. */
function Page({ dropCard = false }: { dropCard?: boolean }) {
  const [open, setOpen] = useState(false);
  const [gone, setGone] = useState(false);
  return (
    <>
      <input data-tour-id="lore.search" aria-label="找设定" />
      {!gone && <div data-tour-id="lore.card">卡</div>}
      <div data-tour-id="lore.links">关联</div>
      <button type="button" id="mentions" onClick={() => setOpen(true)}>
        查看全书提及
      </button>
      {open && (
        <Dialog
          label="「林」的全书提及"
          className="d"
          onCancel={() => {
            setOpen(false);
            if (dropCard) setGone(true);
          }}
        >
          <button type="button">关闭</button>
        </Dialog>
      )}
      <TourLayer />
    </>
  );
}

const bubble = () => document.querySelector<HTMLElement>(".tour-bubble");
const escape = (target: Element) => act(() => void target.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
const settle = () => act(() => new Promise<void>((done) => queueMicrotask(done)));

async function start(dropCard = false) {
  root = createRoot(host);
  act(() => root!.render(<Page dropCard={dropCard} />));
  act(() => useTourStore.getState().open("lore", env));
  const mentions = document.getElementById("mentions")!;
  mentions.focus();
  act(() => mentions.click());
  await settle();
}

describe("the tour under a modal dialog", () => {
  it("hides while the dialog is open; Escape closes the dialog first, then the tour", async () => {
    await start();
    expect(document.querySelector("[aria-modal='true']")).not.toBeNull();
    expect(bubble()?.hidden).toBe(true);

    escape(document.activeElement!);
    await settle();
    expect(document.querySelector("[aria-modal='true']")).toBeNull();
    expect(useTourStore.getState().active?.id).toBe("lore");
    expect(bubble()?.hidden).toBe(false);
    expect(bubble()?.getAttribute("data-tour-step")).toBe("lore.search");

    escape(document.activeElement!);
    expect(useTourStore.getState().active).toBeNull();
    expect(bubble()).toBeNull();
  });

  it("moves on past a target the dialog took away", async () => {
    await start(true);
    // On the card step when the dialog opens.
    act(() => bubble()!.querySelector<HTMLButtonElement>(".tour-next")!.click());
    expect(bubble()?.getAttribute("data-tour-step")).toBe("lore.card");
    escape(document.querySelector("[aria-modal='true'] button")!);
    await settle();
    expect(bubble()?.getAttribute("data-tour-step")).toBe("lore.links");
  });

  it("moves on to an optional target that appeared while a step was read", async () => {
    root = createRoot(host);
    act(() => root!.render(<Page />));
    act(() => useTourStore.getState().open("lore", { ...env, visible: (target) => target !== "topbar.ai-start" }));
    const late = document.body.appendChild(document.createElement("button"));
    late.setAttribute("data-tour-id", "topbar.ai-start");
    try {
      for (const at of ["lore.search", "lore.card", "lore.links"]) {
        expect(bubble()?.getAttribute("data-tour-step")).toBe(at);
        act(() => bubble()!.querySelector<HTMLButtonElement>(".tour-next")!.click());
      }
      expect(bubble()?.getAttribute("data-tour-step")).toBe("topbar.ai-start");
      expect(bubble()?.querySelector(".tour-count")?.textContent).toBe("4/4");
    } finally {
      late.remove();
    }
  });

  it("leaves Escape in a text field to the field", async () => {
    root = createRoot(host);
    act(() => root!.render(<Page />));
    act(() => useTourStore.getState().open("lore", env));
    escape(document.querySelector("input")!);
    expect(useTourStore.getState().active?.id).toBe("lore");
  });
});
