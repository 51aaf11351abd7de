// The inline title and date boxes placed over their anchor: Enter commits,
// Escape cancels (both ignored during a composition), leaving commits.
export interface InlineBox {
  label: string;
  value: string;
  anchor: HTMLElement;
  host: HTMLElement;
  kind: "title" | "date";
  alignEnd?: boolean;
  /** Answers a refusal text to keep the box open, or null when done. */
  commit(value: string): string | null;
  /** The refusal a value would meet, without committing it. */
  validate?(value: string): string | null;
  cancel?(): void;
  /** Called with the box's value, or null when it closes: the page's pending value. */
  pending?(value: (() => string) | null): void;
  /** A refusal when the box is left with an invalid value. */
  onLeaveRefused?(text: string): void;
}

let open: { input: HTMLInputElement; close(): void } | null = null;

export function inlineBoxOpen(): boolean {
  return open !== null;
}

/** The typed value of the open box, for snapshots. */
export function inlineBoxValue(): string | null {
  return open ? open.input.value : null;
}

export function closeInlineBox(): void {
  open?.close();
}

export function openInlineBox(box: InlineBox): HTMLInputElement {
  closeInlineBox();
  const input = document.createElement("input");
  input.className = `sw-inline-box ${box.kind}`;
  input.dataset.inlineBox = "";
  input.setAttribute("aria-label", box.label);
  input.value = box.value;
  if (box.kind === "title") input.maxLength = 80;
  const message = document.createElement("div");
  message.className = "sw-inline-message";
  const hostRect = box.host.getBoundingClientRect();
  const rect = box.anchor.getBoundingClientRect();
  const deck = hostRect.width || 600;
  const width = Math.min(Math.max(rect.width + 8, box.kind === "date" ? 150 : 116), 250, deck - 12);
  let left = rect.left - hostRect.left - 4;
  if (box.alignEnd) left = rect.right - hostRect.left - width + 4;
  left = Math.min(Math.max(5, left), deck - width - 5);
  Object.assign(input.style, { left: `${left}px`, top: `${rect.top - hostRect.top}px`, width: `${width}px` });
  Object.assign(message.style, { left: `${left}px`, top: `${rect.bottom - hostRect.top + 4}px` });
  let done = false;
  const close = () => {
    if (done) return;
    done = true;
    open = null;
    box.pending?.(null);
    input.remove();
    message.remove();
  };
  const finish = (leaving: boolean) => {
    const refusal = box.commit(box.kind === "title" ? input.value.trim().slice(0, 80) : input.value.trim());
    if (refusal === null) return close();
    if (leaving) {
      close();
      box.onLeaveRefused?.(refusal);
    } else message.textContent = refusal;
  };
  input.addEventListener("keydown", (e) => {
    if (e.isComposing) return;
    if (e.key === "Enter") {
      e.preventDefault();
      finish(false);
    } else if (e.key === "Escape") {
      e.preventDefault();
      const refusal = box.validate?.(input.value.trim()) ?? null;
      if (refusal !== null) {
        message.textContent = refusal;
        return;
      }
      close();
      box.cancel?.();
    }
  });
  input.addEventListener("blur", () => {
    if (!done) finish(true);
  });
  box.host.append(input, message);
  open = { input, close };
  box.pending?.(() => (box.kind === "title" ? input.value.trim().slice(0, 80) : input.value.trim()));
  input.focus();
  input.select();
  return input;
}
