import { useRef } from "react";
import { ballLabel } from "../hint";
import type { BallDrag } from "./ballDrag";
import type { OrbController } from "./orbController";

const HOLD_MS = 520;

/** The ball: a click opens the note, a right click or a long press the menu. */
export function Ball({
  orb,
  at,
  onRing,
  onPress,
}: {
  orb: OrbController;
  at: [number, number] | null;
  /** The ball shows (or no longer shows) the keyboard focus ring. */
  onRing?: (ring: boolean) => void;
  onPress?: (down: boolean) => void;
}) {
  const hold = useRef<ReturnType<typeof setTimeout> | null>(null);
  const held = useRef(false);
  const drag = useRef<BallDrag | null>(null);
  const dragged = useRef(false);
  const clearHold = () => {
    if (hold.current !== null) clearTimeout(hold.current);
    hold.current = null;
  };
  const style = at ? { left: at[0], top: at[1] } : undefined;
  return (
    <button
      type="button"
      className="orb-ball"
      aria-label={ballLabel(orb.catalog?.inbox ?? 0)}
      data-testid="orb-ball"
      style={style}
      onPointerEnter={() => {
        if (orb.layout.requested === "compact") void orb.layout.request("hover");
      }}
      onPointerLeave={() => {
        clearHold();
        if (orb.layout.requested === "hover") void orb.layout.request("compact");
      }}
      onFocus={(e) => onRing?.(e.currentTarget.matches(":focus-visible"))}
      onBlur={() => onRing?.(false)}
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        onPress?.(true);
        held.current = false;
        dragged.current = false;
        const box = e.currentTarget.getBoundingClientRect();
        e.currentTarget.setPointerCapture?.(e.pointerId);
        drag.current = orb.press(e.screenX, e.screenY, [e.clientX - box.left, e.clientY - box.top]);
        hold.current = setTimeout(() => {
          held.current = true;
          void orb.openMenu();
        }, HOLD_MS);
      }}
      onPointerMove={(e) => {
        const press = drag.current;
        if (!press) return;
        press.moved(e.screenX, e.screenY);
        if (press.dragging) {
          dragged.current = true;
          clearHold();
        }
      }}
      onPointerUp={() => {
        onPress?.(false);
        clearHold();
        void drag.current?.released();
        drag.current = null;
      }}
      onPointerCancel={() => {
        onPress?.(false);
        clearHold();
        void drag.current?.released();
        drag.current = null;
      }}
      onClick={() => {
        if (held.current || dragged.current) return;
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
