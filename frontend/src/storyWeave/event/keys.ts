// The event page's own keys: Escape takes back what is under way, Enter
// opens or closes a focused scene bar. They stay out of the way of god mode,
// a modal dialog, an input method's composition and every text field.
import type { Core } from "./core";
import { stopEventDuration } from "./eventDuration";
import { openWireList } from "./rellist";

export type KeyAction = "cancel-drag" | "cancel" | "close-pop" | "toggle" | "open-wire" | null;

export interface KeyContext {
  /** God mode or a modal dialog is open over the page. */
  covered: boolean;
  inField: boolean;
  inPopover: boolean;
  dragging: boolean;
  /** The focus is on a scene bar itself, not on a control inside it. */
  onBar: boolean;
  /** The focus is on a relation wire. */
  onWire?: boolean;
}

/** What a key press does on the page; null leaves it to whoever else handles it. */
export function keyAction(ev: Pick<KeyboardEvent, "key" | "isComposing" | "keyCode" | "altKey" | "ctrlKey" | "metaKey">, ctx: KeyContext): KeyAction {
  // 229 is what a key reports while an input method holds it.
  if (ev.isComposing || ev.keyCode === 229 || ctx.covered || ev.altKey || ev.ctrlKey || ev.metaKey) return null;
  if (ev.key === "Escape") {
    if (ctx.dragging) return "cancel-drag";
    // A form's field keeps its keys, but Escape still closes the popover it sits in.
    if (ctx.inField) return ctx.inPopover ? "close-pop" : null;
    return "cancel";
  }
  if (ev.key === "Enter" && ctx.onBar && !ctx.inField) return "toggle";
  if (ev.key === "Enter" && ctx.onWire && !ctx.inField) return "open-wire";
  return null;
}

const FIELD = "input,textarea,select,[contenteditable]:not([contenteditable='false'])";

/** God mode (which makes the page inert) or a modal dialog is over the page. */
export function covered(c: Core): boolean {
  const modal = c.app.ownerDocument.querySelector("dialog[open], [aria-modal='true']:not([hidden])");
  return c.app.inert || (modal !== null && !c.q("[data-ep-pop]").contains(modal));
}

function context(c: Core, target: HTMLElement, pressed: number | null): KeyContext {
  return {
    covered: covered(c),
    inField: target.closest(FIELD) !== null,
    inPopover: target.closest("[data-ep-pop]") !== null,
    dragging: c.s.drag !== null || pressed !== null,
    onBar: target.matches(".ep-bar[data-scene]"),
    onWire: target.matches?.(".ep-wire[data-wire]") ?? false,
  };
}

/** Binds the keys; `hideTip` closes the scene tip with everything else. */
export function bindKeys(c: Core, hideTip: () => void): void {
  // The pointer of a press on the canvas, so Escape can end the drag it became.
  let pressed: number | null = null;
  const doc = c.app.ownerDocument;
  c.canvas.addEventListener("pointerdown", (ev) => (pressed = ev.pointerId));
  const release = (ev: PointerEvent) => {
    if (ev.pointerId === pressed) pressed = null;
  };
  // A press may end anywhere: outside the canvas too.
  doc.addEventListener("pointerup", release, true);
  c.canvas.addEventListener("pointercancel", release);

  // With the focus on no control (a redraw took it away) the keys reach the document.
  doc.addEventListener("keydown", (ev) => {
    const target = ev.target as HTMLElement;
    if (!c.s.eventId || !(c.app.contains(target) || target === doc.body || target === doc.documentElement)) return;
    const action = keyAction(ev, context(c, target, pressed));
    if (!action) return;
    ev.preventDefault();
    if (action === "cancel-drag") {
      const pointer = c.s.drag?.pointer ?? pressed ?? 0;
      pressed = null;
      return cancelDrag(c, pointer);
    }
    c.q("[data-ep-pop]").hidden = true;
    if (action === "close-pop") return;
    if (action === "toggle") return toggle(c, target.dataset.scene!);
    if (action === "open-wire") return openWireList(c, target.dataset.wire!);
    hideTip();
    c.q("[data-ep-toast]").hidden = true;
    c.q("[data-ep-tip]").textContent = "";
    c.s.linking = null;
    c.s.cutting = false;
    stopEventDuration(c);
    if (c.s.eventId) c.render();
  });
}

/** Ends a running drag as a cancelled pointer would: without effect. */
function cancelDrag(c: Core, pointerId: number): void {
  const ev = new Event("pointercancel", { bubbles: true });
  Object.defineProperty(ev, "pointerId", { value: pointerId });
  c.canvas.dispatchEvent(ev);
  if (c.canvas.hasPointerCapture?.(pointerId)) c.canvas.releasePointerCapture(pointerId);
}

function toggle(c: Core, sceneId: string): void {
  const e = c.event();
  if (!e) return;
  const open = c.openSet(e.id);
  if (open.has(sceneId)) open.delete(sceneId);
  else open.add(sceneId);
  c.current.set(e.id, sceneId);
  c.render();
  // The redraw made a new bar: the focus stays on it.
  [...c.canvas.querySelectorAll<HTMLElement>(".ep-bar[data-scene]")].find((b) => b.dataset.scene === sceneId)?.focus();
}
