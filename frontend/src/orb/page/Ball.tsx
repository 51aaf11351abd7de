import { useRef } from "react";
import type { OrbController } from "./orbController";

const HOLD_MS = 520;

/** The ball: a click opens the note, a right click or a long press the menu. */
export function Ball({ orb, at }: { orb: OrbController; at: [number, number] | null }) {
  const hold = useRef<ReturnType<typeof setTimeout> | null>(null);
  const held = useRef(false);
  const clearHold = () => {
    if (hold.current !== null) clearTimeout(hold.current);
    hold.current = null;
  };
  const style = at ? { left: at[0], top: at[1] } : undefined;
  return (
    <button
      type="button"
      className="orb-ball"
      aria-label="灵感球"
      data-testid="orb-ball"
      style={style}
      onPointerEnter={() => {
        if (orb.layout.requested === "compact") void orb.layout.request("hover");
      }}
      onPointerLeave={() => {
        clearHold();
        if (orb.layout.requested === "hover") void orb.layout.request("compact");
      }}
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        held.current = false;
        hold.current = setTimeout(() => {
          held.current = true;
          void orb.openMenu();
        }, HOLD_MS);
      }}
      onPointerUp={clearHold}
      onClick={() => {
        if (held.current) return;
        void orb.openNote();
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        void orb.openMenu();
      }}
      onKeyDown={(e) => {
        if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
          e.preventDefault();
          void orb.openMenu();
        }
      }}
    >
      <span className="orb-ball-core" aria-hidden="true" />
    </button>
  );
}
