import { useLayoutEffect, useRef, type ReactNode } from "react";
import { focusables, noteFocus } from "./focus";

// Open dialogs, the topmost last: only it answers keys and holds the focus.
const openDialogs: HTMLElement[] = [];
const watchers = new Set<() => void>();

/** Calls `listener` whenever a dialog opens or closes; answers the way to stop. */
export function onDialogsChange(listener: () => void): () => void {
  watchers.add(listener);
  return () => void watchers.delete(listener);
}
const changed = () => watchers.forEach((w) => w());

/** Where the focus goes when a dialog opens: a control marked for it, else the first one. */
function firstStop(node: HTMLElement): HTMLElement {
  const items = focusables(node);
  return items.find((el) => el.hasAttribute("data-autofocus")) ?? items[0] ?? node;
}

/** Tab and Shift+Tab go round the dialog's own controls. */
function keepTabInside(e: KeyboardEvent, node: HTMLElement) {
  const items = focusables(node);
  const now = document.activeElement;
  const inside = now !== node && node.contains(now);
  if (items.length === 0) {
    e.preventDefault();
    node.focus();
    return;
  }
  const [first, last] = [items[0], items[items.length - 1]];
  if (e.shiftKey ? !inside || now === first : !inside || now === last) {
    e.preventDefault();
    (e.shiftKey ? last : first).focus();
  }
}

export interface DialogProps {
  /** The dialog's accessible name. */
  label: string;
  className: string;
  /** What the dialog's cancel or close button does; Escape does the same. */
  onCancel: () => void;
  /** What a press on the backdrop outside the dialog does; nothing when absent. */
  onOutside?: () => void;
  /**
   * Takes the focus only once the next frame is drawn: a dialog that opens on
   * its own while the page is still building would otherwise force a layout
   * of the whole page to find its first control.
   */
  focusAfterFrame?: boolean;
  children: ReactNode;
}

/**
 * A modal dialog over a backdrop. While it is open the focus stays inside it
 * (starting on its first control, or on one marked `data-autofocus`), Escape
 * cancels it unless an input method is composing, and when it closes the
 * focus goes back to where it was.
 */
export function Dialog({ label, className, onCancel, onOutside, focusAfterFrame = false, children }: DialogProps) {
  const ref = useRef<HTMLDivElement>(null);
  const cancel = useRef(onCancel);
  useLayoutEffect(() => {
    cancel.current = onCancel;
  });
  useLayoutEffect(() => {
    const node = ref.current!;
    const giveBack = noteFocus(node);
    openDialogs.push(node);
    changed();
    const topmost = () => openDialogs[openDialogs.length - 1] === node;
    // Until the first focus is given, a focus elsewhere is taken back by it.
    let waiting = focusAfterFrame;
    let frame = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    if (waiting)
      frame = requestAnimationFrame(() => {
        timer = setTimeout(() => {
          waiting = false;
          if (topmost() && !node.contains(document.activeElement)) firstStop(node).focus();
        }, 0);
      });
    else firstStop(node).focus();
    const onKey = (e: KeyboardEvent) => {
      if (!topmost()) return;
      if (e.key === "Escape") {
        // Escape during a composition belongs to the input method; a control
        // that used the key itself has said so with preventDefault.
        if (e.isComposing || e.keyCode === 229 || e.defaultPrevented) return;
        e.preventDefault();
        cancel.current();
      } else if (e.key === "Tab" && !e.ctrlKey && !e.altKey && !e.metaKey) {
        keepTabInside(e, node);
      }
    };
    // A click on the page behind must not leave the focus there.
    const onFocusIn = (e: FocusEvent) => {
      if (!waiting && topmost() && e.target instanceof Node && !node.contains(e.target)) firstStop(node).focus();
    };
    document.addEventListener("keydown", onKey);
    document.addEventListener("focusin", onFocusIn);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("focusin", onFocusIn);
      openDialogs.splice(openDialogs.indexOf(node), 1);
      giveBack();
      changed();
    };
    // Whether to wait is read once, as the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return (
    <div
      className="draft-dialog-backdrop"
      onPointerDown={(e) => {
        if (e.target === e.currentTarget) onOutside?.();
      }}
    >
      <div ref={ref} className={className} role="dialog" aria-modal="true" aria-label={label} tabIndex={-1}>
        {children}
      </div>
    </div>
  );
}
