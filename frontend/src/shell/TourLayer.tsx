import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { isModuleOn, type ModuleKey } from "../modules";
import { useAppStore } from "../store/appStore";
import { useTourStore, type TourEnvironment } from "../store/tours";
import { usePopupPlacement } from "./PopupMenu";
import "./tour.css";

function targetElement(target: string): HTMLElement | null {
  return document.querySelector<HTMLElement>(`[data-tour-id="${target.replace(/["\\]/g, "\\$&")}"]`);
}

/** The bubble keeps 8 px off its target, above or below it. */
function bubbleAnchor(target: string | undefined) {
  const rect = target ? targetElement(target)?.getBoundingClientRect() : undefined;
  return rect ? { left: rect.left, right: rect.right, top: rect.top - 8, bottom: rect.bottom + 8 } : null;
}

function isVisible(target: string): boolean {
  const el = targetElement(target);
  if (!el || el.closest("[hidden]")) return false;
  const rect = el.getBoundingClientRect();
  // jsdom lays nothing out; an attached element counts as visible there.
  return rect.width > 0 || rect.height > 0 || el.getClientRects().length === 0;
}

/** Anything on screen that a tour must not talk over. */
function windowBlocked(): boolean {
  const s = useAppStore.getState();
  if (s.bookChanging || s.view === "shortcuts") return true;
  return !!document.querySelector("[data-card-dragging], dialog[open], [aria-modal='true'], [data-resizing]");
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

/** Runs the tour queue and shows the bubble of the running tour. */
export function TourLayer() {
  const active = useTourStore((s) => s.active);
  const [index, setIndex] = useState(0);
  const bubble = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const timer = setInterval(() => useTourStore.getState().tick(tourEnvironment()), 200);
    return () => clearInterval(timer);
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

  const step = active?.steps[Math.min(index, active.steps.length - 1)];
  usePopupPlacement(bubble, () => bubbleAnchor(step?.target));

  if (!active || !step) return null;
  const steps = active.steps;
  const last = index >= steps.length - 1;
  const done = () => {
    const back = active.returnFocus;
    useTourStore.getState().finish();
    if (back instanceof HTMLElement && !document.querySelector("dialog[open], [aria-modal='true']")) back.focus();
  };
  const onKey = (event: ReactKeyboardEvent) => {
    if (event.key === "Escape") done();
    else if (event.key === "ArrowLeft" && index > 0) setIndex(index - 1);
    else if (event.key === "ArrowRight" || event.key === "Enter") {
      if (last) done();
      else setIndex(index + 1);
    } else if (event.key === "Tab") {
      const buttons = [...(bubble.current?.querySelectorAll<HTMLButtonElement>("button") ?? [])];
      const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
      buttons[(at + (event.shiftKey ? -1 : 1) + buttons.length) % buttons.length]?.focus();
    } else return;
    event.preventDefault();
  };
  return (
    <div className="tour-bubble" role="dialog" aria-label={step.title} ref={bubble} onKeyDown={onKey} data-tour-step={step.target}>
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
        <button type="button" className="tour-next primary" onClick={() => (last ? done() : setIndex(index + 1))}>
          {last ? "知道了" : "下一步"}
        </button>
      </div>
      {last && <p className="tour-note">以后想再看，点右上角的问号。</p>}
    </div>
  );
}
