// The cost hints of the frame's paid buttons (those marked `data-paid`):
// shown on hover after a pause, on keyboard focus, and on a first tap, in a
// bubble of the main window beside the button, and read out through a live
// region of the frame's own document.
import type { Quote } from "../../../shell/CostApproval";
import type { Rect } from "../protocol";

export const REGION_ID = "paid-control-description";
const SHOW_DELAY_MS = 300;
const CHAIN_MS = 600;
const HIDE_DELAY_MS = 120;

/** What a hint shows: no key, an estimate on its way, an estimate, or none to be had. */
export type HintContent = { kind: "missing" } | { kind: "loading" } | { kind: "quote"; quote: Quote; over: boolean } | { kind: "failed" };

export interface HintView {
  rect: Rect;
  content: HintContent;
}

export interface PaidHintOptions {
  frameDocument: globalThis.Document;
  /** The button's box in the main window. */
  hostRect: (box: DOMRect) => Rect;
  /** The estimate of a paid kind; a missing key answers "missing" at once. */
  describe: (kind: string) => HintContent | Promise<HintContent>;
  show: (view: HintView | null) => void;
  /** Whether a press in the main window landed on the bubble, which keeps the hint. */
  onBubble: (target: EventTarget | null) => boolean;
  now?: () => number;
}

const regionText = (content: HintContent, priceText: (q: Quote) => string) =>
  content.kind === "missing"
    ? "还没配置 AI Key"
    : content.kind === "loading"
      ? "正在估算费用"
      : content.kind === "quote"
        ? priceText(content.quote)
        : "暂时估不出费用";

/** Installs the hints on the frame's document; answers the removal. */
export interface PaidHints {
  /** The pointer reached the bubble: the pending hide is called off. */
  keep: () => void;
  /** The pointer left the bubble. */
  leave: () => void;
  /** A press anywhere in the main window. */
  hostPointer: (e: PointerEvent) => void;
  dispose: () => void;
}

export function installPaidHints(options: PaidHintOptions, priceText: (q: Quote) => string): PaidHints {
  const doc = options.frameDocument;
  const now = options.now ?? (() => Date.now());
  const region = doc.createElement("div");
  Object.assign(region, { id: REGION_ID, className: "paid-description" });
  region.setAttribute("aria-live", "polite");
  doc.body.append(region);
  let shown: HTMLButtonElement | null = null;
  let lastShown = -Infinity;
  let generation = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let tapped: HTMLButtonElement | null = null;

  const paidOf = (target: EventTarget | null) => {
    const el = target instanceof doc.defaultView!.Element ? target.closest<HTMLButtonElement>("button[data-paid]") : null;
    return el && !el.disabled ? el : null;
  };
  const hide = () => {
    clearTimeout(timer);
    generation += 1;
    if (shown) {
      lastShown = now();
      shown.removeAttribute("aria-describedby");
    }
    shown = null;
    region.textContent = "";
    options.show(null);
  };
  const paint = (button: HTMLButtonElement, content: HintContent) => {
    region.textContent = regionText(content, priceText);
    options.show({ rect: options.hostRect(button.getBoundingClientRect()), content });
  };
  const show = (button: HTMLButtonElement) => {
    clearTimeout(timer);
    if (button.disabled) return hide();
    const mine = ++generation;
    shown?.removeAttribute("aria-describedby");
    shown = button;
    lastShown = now();
    button.setAttribute("aria-describedby", REGION_ID);
    const content = options.describe(button.dataset.paid ?? "");
    if (!(content instanceof Promise)) return paint(button, content);
    paint(button, { kind: "loading" });
    // A result that arrives after another show or a hide is dropped.
    void content.then((c) => mine === generation && paint(button, c));
  };
  const later = (step: () => void, ms: number) => {
    clearTimeout(timer);
    timer = setTimeout(step, ms);
  };

  const listeners: [string, (e: Event) => void, boolean][] = [
    [
      "pointerover",
      (e) => {
        const button = paidOf(e.target);
        const from = paidOf((e as PointerEvent).relatedTarget);
        if (!button || from === button || (e as PointerEvent).pointerType === "touch") return;
        if (now() - lastShown < CHAIN_MS) show(button);
        else later(() => show(button), SHOW_DELAY_MS);
      },
      false,
    ],
    [
      "pointerout",
      (e) => {
        const button = paidOf(e.target);
        const to = (e as PointerEvent).relatedTarget;
        if (!button || paidOf(to) === button || (e as PointerEvent).pointerType === "touch") return;
        later(hide, HIDE_DELAY_MS);
      },
      false,
    ],
    ["focusin", (e) => void (paidOf(e.target)?.matches(":focus-visible") && show(paidOf(e.target)!)), false],
    ["focusout", (e) => void (shown && e.target === shown && hide()), false],
    [
      "keydown",
      (e) => {
        if ((e as KeyboardEvent).key !== "Escape" || !shown) return;
        e.preventDefault();
        e.stopPropagation();
        hide();
      },
      true,
    ],
    [
      "pointerdown",
      (e) => {
        const button = paidOf(e.target);
        tapped = (e as PointerEvent).pointerType === "touch" ? button : null;
        if (!button && shown) hide();
      },
      true,
    ],
    [
      "click",
      (e) => {
        const button = paidOf(e.target);
        if (!button || tapped !== button) return;
        tapped = null;
        if (shown === button) return;
        // A first tap shows the price; a second one goes ahead.
        e.preventDefault();
        e.stopImmediatePropagation();
        show(button);
      },
      true,
    ],
  ];
  for (const [type, fn, capture] of listeners) doc.addEventListener(type, fn, capture);
  // A button that becomes disabled, or goes away with its view (god mode
  // closing), loses its hint: the bubble would stand over what took its place.
  const gone = (button: HTMLButtonElement) =>
    button.disabled ||
    !button.isConnected ||
    (typeof button.checkVisibility === "function" ? !button.checkVisibility() : button.closest("[hidden], dialog:not([open])") !== null);
  const watch = new doc.defaultView!.MutationObserver(() => shown && gone(shown) && hide());
  watch.observe(doc.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["disabled", "hidden", "open", "class", "style"] });
  return {
    keep: () => clearTimeout(timer),
    leave: () => later(hide, HIDE_DELAY_MS),
    hostPointer: (e) => void (shown && !options.onBubble(e.target) && hide()),
    dispose: () => {
      hide();
      watch.disconnect();
      for (const [type, fn, capture] of listeners) doc.removeEventListener(type, fn, capture);
      region.remove();
    },
  };
}
