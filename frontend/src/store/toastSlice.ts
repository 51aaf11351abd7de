import type { ModuleKey } from "../modules";
import type { Slice } from "./slice";

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface Toast {
  id: number;
  text: string;
  action?: ToastAction;
  secondaryAction?: ToastAction;
  /** A toast about a module goes away when that module is switched off. */
  module?: ModuleKey;
}

export type ToastInput = Omit<Toast, "id">;

export interface ToastSlice {
  toast: Toast | null;
  showToast: (toast: string | ToastInput, action?: ToastAction) => number;
  hideToast: (id?: number) => void;
}

let toastCounter = 0;

export const createToastSlice: Slice<ToastSlice> = (set, get) => ({
  toast: null,
  showToast: (toast, action) => {
    toastCounter += 1;
    const input: ToastInput = typeof toast === "string" ? (action ? { text: toast, action } : { text: toast }) : toast;
    set({ toast: { ...input, id: toastCounter } });
    return toastCounter;
  },
  hideToast: (id) => {
    const toast = get().toast;
    if (toast && (id === undefined || toast.id === id)) set({ toast: null });
  },
});
