import { useEffect, useLayoutEffect, useState, type CSSProperties } from "react";
import { useAppStore, type Toast as ToastRecord } from "../store/appStore";
import "./toast.css";

export const TOAST_MS = 6000;
export const TOAST_WITH_ACTION_MS = 12000;

function prefersReducedMotion(): boolean {
  try {
    return window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  } catch {
    return false;
  }
}

/**
 * A page that writes text names a place for toasts clear of it with
 * `data-toast-dock` (the write page: its catalogue column); toasts stand at
 * the bottom of the shown one, as wide as it. Elsewhere they keep the corner.
 */
function dockPlace(): CSSProperties | null {
  for (const dock of document.querySelectorAll<HTMLElement>("[data-toast-dock]")) {
    const r = dock.getBoundingClientRect();
    if (r.width < 120 || r.height < 80) continue;
    return { left: r.left + 8, right: "auto", bottom: Math.max(window.innerHeight - r.bottom + 8, 8), width: r.width - 16, maxWidth: r.width - 16 };
  }
  return clearOfControls();
}

// The corner a toast takes: 16 px from the right, as wide as its widest, its
// foot 64 px up, and room for two lines of text.
const CORNER = { right: 16, width: 440, bottom: 64, height: 88 };

/**
 * Controls that must stay usable while a toast is up (the map's zoom buttons)
 * carry `data-toast-clear`; a toast in the corner over one stands just above it.
 */
function clearOfControls(): CSSProperties | null {
  const right = window.innerWidth - CORNER.right;
  const left = right - CORNER.width;
  const foot = window.innerHeight - CORNER.bottom;
  let top = Infinity;
  for (const control of document.querySelectorAll<HTMLElement>("[data-toast-clear]")) {
    const r = control.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    if (r.right > left && r.left < right && r.bottom > foot - CORNER.height && r.top < foot) top = Math.min(top, r.top);
  }
  return top === Infinity ? null : { bottom: window.innerHeight - top + 8 };
}

function samePlace(a: CSSProperties | null, b: CSSProperties | null): boolean {
  return a === b || (a !== null && b !== null && a.left === b.left && a.bottom === b.bottom && a.width === b.width);
}

/** The one toast of the window; it hides itself and fades out as it goes. */
export function Toast() {
  const toast = useAppStore((s) => s.toast);
  const hideToast = useAppStore((s) => s.hideToast);
  const [leaving, setLeaving] = useState<ToastRecord | null>(null);

  useEffect(() => {
    if (!toast) return;
    const timer = setTimeout(() => hideToast(toast.id), toast.action ? TOAST_WITH_ACTION_MS : TOAST_MS);
    return () => {
      clearTimeout(timer);
      // Whatever replaced or hid it, the old one fades out.
      setLeaving(toast);
    };
  }, [toast, hideToast]);

  useEffect(() => {
    if (!leaving) return;
    const timer = setTimeout(() => setLeaving(null), prefersReducedMotion() ? 150 : 220);
    return () => clearTimeout(timer);
  }, [leaving]);

  const shown = toast ?? leaving;

  // Placed as it appears and again when the window changes size; a toast that stays put does not move.
  const [place, setPlace] = useState<CSSProperties | null>(null);
  const shownId = shown?.id;
  useLayoutEffect(() => {
    if (shownId === undefined) return;
    const follow = () => {
      const next = dockPlace();
      setPlace((held) => (samePlace(held, next) ? held : next));
    };
    follow();
    window.addEventListener("resize", follow);
    return () => window.removeEventListener("resize", follow);
  }, [shownId]);

  const run = (action: (() => void) | undefined) => {
    if (!toast) return;
    hideToast(toast.id);
    action?.();
  };
  return (
    <div className={place?.width !== undefined ? "toast-area is-docked" : "toast-area"} style={place ?? undefined} aria-live="polite">
      {shown && (
        <div className={toast ? "toast" : "toast toast-leaving"} role="status" key={shown.id}>
          <span className="toast-text">{shown.text}</span>
          {shown.action && (
            <button type="button" className="toast-action" onClick={() => run(shown.action?.run)}>
              {shown.action.label}
            </button>
          )}
          {shown.secondaryAction && (
            <button type="button" className="toast-action" onClick={() => run(shown.secondaryAction?.run)}>
              {shown.secondaryAction.label}
            </button>
          )}
          <button type="button" className="toast-close" aria-label="关闭提示" onClick={() => toast && hideToast(toast.id)}>
            ×
          </button>
        </div>
      )}
    </div>
  );
}
