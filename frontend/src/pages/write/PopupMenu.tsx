import type { ReactNode } from "react";
import type { Box } from "../../shell/placement";
import { PopupMenu } from "../../shell/PopupMenu";
import "./popupMenu.css";

/**
 * A popup menu of the write page, at a point (a right-click) or beside `rect`
 * (the button it opened from); it stays inside the window either way.
 */
export function Menu({
  label,
  x,
  y,
  rect,
  onClose,
  children,
  className = "catalogue-menu",
}: {
  label: string;
  x: number;
  y: number;
  rect?: Box;
  onClose: () => void;
  children: ReactNode;
  className?: string;
}) {
  return (
    <PopupMenu label={label} anchor={rect ?? { x, y }} onClose={onClose} className={className}>
      {children}
    </PopupMenu>
  );
}
