import { useAppStore } from "../store/appStore";

export function ToastArea() {
  const toast = useAppStore((s) => s.toast);
  const hideToast = useAppStore((s) => s.hideToast);

  return (
    <div className="toast-area" aria-live="polite">
      {toast && (
        <div className="toast" role="status">
          <span className="toast-text">{toast.text}</span>
          {toast.action && (
            <button
              type="button"
              className="toast-action"
              onClick={() => {
                toast.action?.run();
                hideToast();
              }}
            >
              {toast.action.label}
            </button>
          )}
          <button type="button" className="toast-close" aria-label="关闭提示" onClick={hideToast}>
            ×
          </button>
        </div>
      )}
    </div>
  );
}
