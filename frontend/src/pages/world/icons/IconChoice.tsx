// The icon choice of a panel: five icons for the role, all twenty on "更多图标",
// and "恢复默认"; the note says for which eras the choice holds.
import { useState } from "react";
import { ICON_LABELS, ICON_NAMES, offeredIcons, type IconRole } from "./icons";

export function IconChoice(props: {
  role: IconRole;
  current: string | null;
  /** "各时代共用", "仅这片地界" or "从本时代起". */
  reach: string;
  busy: boolean;
  onChoose: (icon: string | null) => void;
}) {
  const { role, current, reach, busy, onChoose } = props;
  const [all, setAll] = useState(false);
  const shown = all ? ICON_NAMES : offeredIcons(role, current);
  return (
    <div className="world-icons" role="group" aria-label="地图图标">
      <span>
        地图图标 <small>{reach}</small>
      </span>
      {shown.map((name) => (
        <button
          key={name}
          type="button"
          aria-pressed={name === current}
          disabled={busy}
          onClick={() => {
            if (name !== current) onChoose(name);
          }}
        >
          {ICON_LABELS[name]}
        </button>
      ))}
      {!all && (
        <button type="button" onClick={() => setAll(true)}>
          更多图标
        </button>
      )}
      {current && (
        <button type="button" disabled={busy} onClick={() => onChoose(null)}>
          恢复默认
        </button>
      )}
    </div>
  );
}
