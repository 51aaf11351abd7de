import { useCallback, useEffect, useRef, useState } from "react";
import type { OverviewTable } from "../../bridge/wireHome";
import type { Selection } from "./AppearanceGrid";

/**
 * What the detail drawer shows and where the focus goes with it: to its close
 * button when opened from the keyboard, back to what opened it when it
 * closes. Escape closes it unless a dialog over the page takes the key.
 */
export function useOverviewDrawer(table: OverviewTable | null, dialogOpen: boolean) {
  const [selection, setSelection] = useState<Selection>(null);
  const opener = useRef<{ element: HTMLElement; pointer: boolean } | null>(null);
  const closeRef = useRef<HTMLButtonElement>(null);

  const selectedRow = selection?.kind === "person" ? (table?.rows.find((r) => r.entityId === selection.entityId) ?? null) : null;
  const drawerOpen = selection !== null && (selection.kind === "column" || selectedRow !== null);

  const select = (next: Selection, element?: HTMLElement, pointer = false) => {
    if (element) opener.current = { element, pointer };
    setSelection(next);
  };
  const closeDrawer = useCallback(() => {
    setSelection(null);
    const back = opener.current;
    opener.current = null;
    if (back && back.element.isConnected) back.element.focus({ preventScroll: true });
  }, []);

  useEffect(() => {
    if (!drawerOpen || !opener.current) return;
    const button = closeRef.current;
    if (!button) return;
    if (!opener.current.pointer) button.focus();
    else if (button.getBoundingClientRect().bottom > window.innerHeight - 44) button.scrollIntoView({ block: "nearest" });
  }, [drawerOpen, selection]);

  // A dialog over the page takes Escape for itself.
  useEffect(() => {
    if (!drawerOpen || dialogOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.isComposing && !e.defaultPrevented) closeDrawer();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [drawerOpen, dialogOpen, closeDrawer]);

  return { selection, setSelection, selectedRow, drawerOpen, select, closeDrawer, opener, closeRef };
}
