import { useEffect, useLayoutEffect, useRef, useState, type HTMLAttributes, type KeyboardEvent, type ReactNode, type RefObject } from "react";
import { useFocusReturn } from "./focus";
import { placePopup, type Anchor } from "./placement";
import "./menus.css";

/**
 * Keeps the fixed-position popup at `ref` inside the window, next to `anchor`
 * (a point, a box, or a function answering one as it is now, or null to leave
 * the popup where its styles put it). It is placed again after every render,
 * since its entries can change its size, and when the window is resized.
 */
export function usePopupPlacement(ref: RefObject<HTMLElement | null>, anchor: Anchor | (() => Anchor | null)): void {
  const current = useRef(anchor);
  useLayoutEffect(() => {
    current.current = anchor;
  });
  useLayoutEffect(() => {
    const node = ref.current;
    if (!node) return;
    const place = () => {
      const at = typeof current.current === "function" ? current.current() : current.current;
      if (!at) return node.removeAttribute("style");
      const style = node.style;
      // Measured at the window's corner, so that the space left beside where it
      // happens to stand does not wrap its entries.
      Object.assign(style, { position: "fixed", left: "0px", top: "0px", right: "auto", bottom: "auto", maxHeight: "", overflowY: "" });
      const measured = node.getBoundingClientRect();
      const spot = placePopup(at, measured, { width: window.innerWidth, height: window.innerHeight });
      // A transformed ancestor moves "fixed" with it; `measured` says by how much.
      style.left = `${spot.left - measured.left}px`;
      style.top = `${spot.top - measured.top}px`;
      if (spot.maxHeight !== null) Object.assign(style, { maxHeight: `${spot.maxHeight}px`, overflowY: "auto" });
    };
    place();
    window.addEventListener("resize", place);
    return () => window.removeEventListener("resize", place);
  });
}

const ENTRIES = "button:not(:disabled)";

/** Arrow keys, Home and End move between a menu's entries; answers whether the key was one of them. */
function moveInMenu(e: KeyboardEvent, root: HTMLElement): boolean {
  const items = [...root.querySelectorAll<HTMLElement>(ENTRIES)];
  if (items.length === 0) return false;
  const at = items.indexOf(document.activeElement as HTMLElement);
  const to: Record<string, number> = { ArrowDown: at + 1, ArrowUp: at < 0 ? -1 : at - 1, Home: 0, End: items.length - 1 };
  if (!(e.key in to)) return false;
  items[(to[e.key] + items.length) % items.length].focus();
  return true;
}

export interface PopupMenuProps extends Omit<HTMLAttributes<HTMLDivElement>, "role"> {
  label?: string;
  anchor: Anchor | (() => Anchor);
  onClose: () => void;
  /** Clicks here do not count as outside (the button that toggles the menu). */
  owner?: RefObject<HTMLElement | null>;
}

/**
 * A menu that opens beside its anchor and stays inside the window. It takes
 * the focus on its first entry, moves with the arrow keys, closes on Escape or
 * a click outside, and hands the focus back when it closes.
 */
export function PopupMenu({ label, anchor, onClose, owner, className, children, onKeyDown, ...rest }: PopupMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  useLayoutEffect(() => {
    close.current = onClose;
  });
  useFocusReturn(ref);
  usePopupPlacement(ref, anchor);
  useLayoutEffect(() => {
    ref.current?.querySelector<HTMLElement>(ENTRIES)?.focus();
  }, []);
  useEffect(() => {
    const away = (e: MouseEvent) => {
      const target = e.target as Node;
      if (ref.current?.contains(target) || owner?.current?.contains(target)) return;
      close.current();
    };
    document.addEventListener("mousedown", away);
    return () => document.removeEventListener("mousedown", away);
  }, [owner]);
  return (
    <div
      {...rest}
      ref={ref}
      className={className}
      role="menu"
      aria-label={label}
      onKeyDown={(e) => {
        onKeyDown?.(e);
        if (e.defaultPrevented || e.nativeEvent.isComposing) return;
        if (e.key === "Escape") {
          e.stopPropagation();
          close.current();
        } else if (!moveInMenu(e, e.currentTarget)) return;
        e.preventDefault();
      }}
    >
      {children}
    </div>
  );
}

/** A button that opens its menu under it (or above, or to its left, where the window ends) and closes it again. */
export function MenuButton({
  className,
  menuClassName,
  label,
  disabled,
  content,
  children,
}: {
  className?: string;
  menuClassName: string;
  /** The menu's accessible name. */
  label?: string;
  disabled?: boolean;
  /** What the button shows; a function gets whether the menu is open. */
  content: ReactNode | ((open: boolean) => ReactNode);
  children: (close: () => void) => ReactNode;
}) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const close = () => setOpen(false);
  return (
    <>
      <button type="button" ref={button} className={className} aria-haspopup="menu" aria-expanded={open} disabled={disabled} onClick={() => setOpen(!open)}>
        {typeof content === "function" ? content(open) : content}
      </button>
      {open && (
        <PopupMenu className={menuClassName} label={label} anchor={() => button.current!.getBoundingClientRect()} owner={button} onClose={close}>
          {children(close)}
        </PopupMenu>
      )}
    </>
  );
}
