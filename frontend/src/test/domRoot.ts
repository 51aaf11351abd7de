import { act } from "react";
import { createRoot, type Root } from "react-dom/client";

/** A React root over a fresh container on the page. */
export function attachRoot(): { container: HTMLElement; root: Root } {
  const container = document.createElement("div");
  document.body.append(container);
  return { container, root: createRoot(container) };
}

/** Unmounts what `attachRoot` made and takes its container off the page. */
export function detachRoot(root: Root | null, container: HTMLElement): void {
  act(() => root?.unmount());
  container.remove();
}
