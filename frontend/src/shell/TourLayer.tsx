import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { isModuleOn, type ModuleKey } from "../modules";
import { useAppStore } from "../store/appStore";
import type { TourStep } from "../store/tourCatalog";
import { useTourStore, type TourEnvironment } from "../store/tours";
import { onDialogsChange } from "./Dialog";
import { placeBubble, stepAfterPause, whereHelpIs, type Box, type HelpButton } from "./tourBubble";
import "./tour.css";

/** A target of the window, or of a page shown in one of its frames marked `data-tour-frame`, with its box in the window. */
function findTarget(target: string): { el: HTMLElement; rect: () => DOMRect } | null {
  const selector = `[data-tour-id="${target.replace(/["\\]/g, "\\$&")}"]`;
  const own = document.querySelector<HTMLElement>(selector);
  if (own) return { el: own, rect: () => own.getBoundingClientRect() };
  for (const frame of document.querySelectorAll<HTMLIFrameElement>("iframe[data-tour-frame]")) {
    let inner: HTMLElement | null = null;
    try {
      inner = frame.contentDocument?.querySelector<HTMLElement>(selector) ?? null;
    } catch {
      // Another origin's page has no targets of ours.
    }
    if (!inner || frame.closest("[hidden]")) continue;
    const el = inner;
    return {
      el,
      rect: () => {
        const box = el.getBoundingClientRect();
        const outer = frame.getBoundingClientRect();
        return new DOMRect(box.left + outer.left + frame.clientLeft, box.top + outer.top + frame.clientTop, box.width, box.height);
      },
    };
  }
  return null;
}

const MODAL = "dialog[open], [aria-modal='true']";
const modalOpen = () => !!document.querySelector(MODAL);

// What the bubble must leave uncovered: the page's controls, the step's own target, the rail,
// and, less dearly, the text being written. Other steps' targets are often whole regions (a
// list, the editor, a bar); counting them left no spot clear in a small window. Where nothing
// is clear the rail's sparse foot cost least, so the bubble stood over the rail and hid its
// buttons and the companion's launcher: the rail counts whole, text less than a control.
const CONTROLS = "button, a[href], input, select, textarea, summary, [role='button'], [role='separator'], nav.rail";
const TEXT = "[contenteditable='true']";
const CONTROL_WEIGHT = 4;

/** What a point of the window lands on, looking into a page's frame of our own: 0 for nothing, 1 for text, more for a control or `target`. */
function weightAt(x: number, y: number, bubble: HTMLElement, target: Element | null): number {
  const weigh = (el: Element | null | undefined) => (!el ? 0 : el.closest(CONTROLS) ? CONTROL_WEIGHT : el.closest(TEXT) ? 1 : 0);
  const stack = document.elementsFromPoint(x, y).filter((el) => !bubble.contains(el));
  const under = stack[0];
  if (under && target?.contains(under)) return CONTROL_WEIGHT;
  // A field under a layer of its own (marks drawn over it) is still hidden: the whole stack counts.
  if (!(under instanceof HTMLIFrameElement) || !under.matches("[data-tour-frame]"))
    return stack.some((el) => el.matches(CONTROLS)) ? CONTROL_WEIGHT : weigh(under);
  let inner: Element | null = null;
  try {
    const box = under.getBoundingClientRect();
    inner = under.contentDocument?.elementFromPoint(x - box.left - under.clientLeft, y - box.top - under.clientTop) ?? null;
  } catch {
    // Another origin's page tells nothing of its controls.
  }
  // Inside a page's frame the targets are whole regions of it: only its controls count there.
  return weigh(inner);
}

/**
 * How much of the page's controls and text a grid over `spot` lands on (the
 * bubble itself aside). The grid runs to 2 px inside the edges, so that a
 * row the spot only grazes still counts.
 */
function coveredControls(bubble: HTMLElement, target: Element | null) {
  return (spot: Box) => {
    // jsdom hit-tests nothing.
    if (typeof document.elementsFromPoint !== "function") return 0;
    let hits = 0;
    for (let i = 0; i <= 8; i += 1) {
      for (let j = 0; j <= 6; j += 1) {
        const x = spot.left + 2 + ((spot.right - spot.left - 4) * i) / 8;
        const y = spot.top + 2 + ((spot.bottom - spot.top - 4) * j) / 6;
        hits += weightAt(x, y, bubble, target);
      }
    }
    return hits;
  };
}

/** Puts the bubble beside its step's target, or leaves it in the corner its styles give it. */
function placeNear(node: HTMLElement, step: TourStep) {
  const found = findTarget(step.target);
  const rect = found?.rect();
  if (!rect || (rect.width === 0 && rect.height === 0)) return node.removeAttribute("style");
  Object.assign(node.style, { left: "0px", top: "0px", right: "auto", bottom: "auto" });
  const measured = node.getBoundingClientRect();
  const viewport = { width: window.innerWidth, height: window.innerHeight };
  const spot = placeBubble(rect, measured, viewport, coveredControls(node, found?.el ?? null), step.placement);
  // A transformed ancestor moves "fixed" with it; `measured` says by how much.
  node.style.left = `${spot.left - measured.left}px`;
  node.style.top = `${spot.top - measured.top}px`;
}

/** The page's own help button (every one is labelled "…说明"), outside the bubble. */
function helpButton(): HelpButton | null {
  const found = [...document.querySelectorAll<HTMLElement>("button[aria-label$='说明']")].find(
    (el) => !el.closest(".tour-bubble, [hidden]") && el.getClientRects().length > 0,
  );
  if (!found) return null;
  const before = found.previousElementSibling;
  const beside = before?.matches("h1, h2") ? (before.textContent?.trim() ?? "") : "";
  return { box: found.getBoundingClientRect(), beside: beside || null };
}

function isVisible(target: string): boolean {
  const found = findTarget(target);
  const el = found?.el;
  if (!found || !el || el.closest("[hidden]")) return false;
  const rect = found.rect();
  // jsdom lays nothing out; an attached element counts as visible there.
  return rect.width > 0 || rect.height > 0 || el.getClientRects().length === 0;
}

/** Anything on screen that a tour must not talk over. */
function windowBlocked(): boolean {
  const s = useAppStore.getState();
  if (s.bookChanging || s.view === "shortcuts") return true;
  return !!document.querySelector(`[data-card-dragging], ${MODAL}, [data-resizing]`);
}

export function tourEnvironment(): TourEnvironment {
  const s = useAppStore.getState();
  const draft = s.drafts.find((d) => d.id === s.draftId);
  return {
    now: Date.now(),
    blocked: windowBlocked(),
    visible: isVisible,
    focused: document.activeElement,
    aiOn: s.prefs?.aiEnabled !== false,
    script: draft?.kind === "script",
    moduleOn: (m: ModuleKey) => isModuleOn(s.prefs, m),
  };
}

/**
 * A page asks for its tour while it is ready; the request goes when the page
 * does. `open` starts it by hand from a help button.
 */
export function usePanelTour(id: string, ready: boolean): { open: (event?: { currentTarget?: EventTarget | null }) => void } {
  useEffect(() => {
    if (!ready) return;
    useTourStore.getState().request(id, (m) => isModuleOn(useAppStore.getState().prefs, m));
    return () => useTourStore.getState().cancelRequest(id);
  }, [id, ready]);
  return {
    open: (event) => {
      const env = tourEnvironment();
      const trigger = event?.currentTarget instanceof Element ? event.currentTarget : env.focused;
      useTourStore.getState().open(id, { ...env, focused: trigger });
    },
  };
}

/**
 * Runs the tour queue and shows the bubble of the running tour. A modal
 * dialog pauses the tour: the bubble hides while it is open and comes back
 * on the same step when it closes (or on the next one whose target is still
 * there). Escape closes the topmost layer only, so the dialog first.
 */
export function TourLayer() {
  const active = useTourStore((s) => s.active);
  const [index, setIndex] = useState(0);
  const [paused, setPaused] = useState(false);
  const bubble = useRef<HTMLDivElement>(null);

  useEffect(() => {
    // Dialogs of our own say at once when they open or close; other modal elements are seen on the next tick.
    const check = () => setPaused(modalOpen());
    const off = onDialogsChange(() => queueMicrotask(check));
    const timer = setInterval(() => {
      check();
      useTourStore.getState().tick(tourEnvironment());
    }, 200);
    return () => {
      off();
      clearInterval(timer);
    };
  }, []);

  // Moving elsewhere ends the running tour.
  useEffect(
    () =>
      useAppStore.subscribe((s, p) => {
        if (!useTourStore.getState().active) return;
        if (s.activeTabId !== p.activeTabId || s.view !== p.view || s.bookRevision !== p.bookRevision || (s.bookChanging && !p.bookChanging)) {
          useTourStore.getState().finish();
        }
      }),
    [],
  );

  useEffect(() => {
    setIndex(0);
    if (active) bubble.current?.querySelector<HTMLButtonElement>(".tour-next")?.focus();
  }, [active?.session]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    const onDrag = () => useTourStore.getState().finish();
    document.addEventListener("quillstead:card-drag", onDrag);
    return () => document.removeEventListener("quillstead:card-drag", onDrag);
  }, []);

  // Back from behind a dialog: the step stays while its target does.
  const wasPaused = useRef(false);
  useEffect(() => {
    const resumed = wasPaused.current && !paused;
    wasPaused.current = paused;
    const tour = useTourStore.getState().active;
    if (!resumed || !tour) return;
    const at = stepAfterPause(index, tour.steps.length, (i) => isVisible(tour.steps[i].target));
    if (at === null) useTourStore.getState().finish();
    else if (at !== index) setIndex(at);
  }, [paused]); // eslint-disable-line react-hooks/exhaustive-deps

  const step = active?.steps[Math.min(index, active.steps.length - 1)];
  useLayoutEffect(() => {
    const node = bubble.current;
    if (!node || !step || paused) return;
    const place = () => placeNear(node, step);
    place();
    window.addEventListener("resize", place);
    return () => window.removeEventListener("resize", place);
  });

  // Escape on the page, with no dialog over it and no control that took the key, ends the tour.
  const finishRef = useRef<() => void>(() => {});
  useEffect(() => {
    if (!active || paused) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || e.isComposing || e.keyCode === 229 || modalOpen()) return;
      const el = e.target instanceof HTMLElement ? e.target : null;
      if (el && (el.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(el.tagName))) return;
      e.preventDefault();
      finishRef.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [active, paused]);

  if (!active || !step) return null;
  const steps = active.steps;
  const last = index >= steps.length - 1;
  const done = () => {
    const back = active.returnFocus;
    const focusHere = !document.activeElement || document.activeElement === document.body || !!bubble.current?.contains(document.activeElement);
    useTourStore.getState().finish();
    if (focusHere && back instanceof HTMLElement && !modalOpen()) back.focus();
  };
  finishRef.current = done;
  // Optional targets that appeared while the step was read join the tour before it moves on.
  const next = () => {
    const at = useTourStore.getState().restep(tourEnvironment(), index);
    const held = useTourStore.getState().active?.steps.length ?? 0;
    if (at >= held - 1) done();
    else setIndex(at + 1);
  };
  const onKey = (event: ReactKeyboardEvent) => {
    if (event.key === "Escape") done();
    else if (event.key === "ArrowLeft" && index > 0) setIndex(index - 1);
    else if (event.key === "ArrowRight" || event.key === "Enter") next();
    else if (event.key === "Tab") {
      const buttons = [...(bubble.current?.querySelectorAll<HTMLButtonElement>("button") ?? [])];
      const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
      buttons[(at + (event.shiftKey ? -1 : 1) + buttons.length) % buttons.length]?.focus();
    } else return;
    event.preventDefault();
  };
  return (
    <div className="tour-bubble" role="dialog" aria-label={step.title} ref={bubble} onKeyDown={onKey} data-tour-step={step.target} hidden={paused}>
      <div className="tour-head">
        <strong>{step.title}</strong>
        {steps.length > 1 && <span className="tour-count">{`${index + 1}/${steps.length}`}</span>}
        <button type="button" className="tour-close" aria-label="关闭本页说明" title="关闭本页说明" onClick={done}>
          ×
        </button>
      </div>
      <p className="tour-body">{step.body}</p>
      <div className="tour-buttons">
        <button type="button" onClick={done}>
          跳过
        </button>
        {index > 0 && (
          <button type="button" onClick={() => setIndex(index - 1)}>
            上一步
          </button>
        )}
        <button type="button" className="tour-next primary" onClick={next}>
          {last ? "知道了" : "下一步"}
        </button>
      </div>
      {last && <p className="tour-note">{whereHelpIs(helpButton(), { width: window.innerWidth, height: window.innerHeight })}</p>}
    </div>
  );
}
