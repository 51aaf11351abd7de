import { useEffect, useState } from "react";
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
  const run = (action: (() => void) | undefined) => {
    if (!toast) return;
    hideToast(toast.id);
    action?.();
  };
  return (
    <div className="toast-area" aria-live="polite">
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
