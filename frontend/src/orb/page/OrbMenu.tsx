import type { OrbActionName, ShortcutStatus } from "../../bridge/wireOrb";
import type { OrbController } from "./orbController";

interface Row {
  label: string;
  action: OrbActionName | "recent" | "quiet";
  shortcut?: string;
}

const ROWS: Row[] = [
  { label: "随手记", action: "note", shortcut: "inspirationNote" },
  { label: "收录剪贴板", action: "clipboard", shortcut: "inspirationClipboard" },
  { label: "区域截图", action: "screen", shortcut: "inspirationScreen" },
  { label: "最近收录", action: "recent" },
  { label: "打开灵感库", action: "library" },
  { label: "回到作品", action: "open" },
  { label: "", action: "quiet" },
  { label: "灵感设置", action: "settings" },
  { label: "隐藏到托盘", action: "hide" },
];

function ShortcutHint({ orb, id, status }: { orb: OrbController; id: string; status: ShortcutStatus | null }) {
  const conflict = status?.conflicts[id];
  if (conflict)
    return (
      <button type="button" className="orb-conflict" title={conflict} onClick={() => void orb.act("settings", null, id)}>
        已占用 · 改键
      </button>
    );
  const key = status?.bindings[id];
  return key ? <kbd className="orb-key">{key}</kbd> : null;
}

/** The orb's menu: its actions, each global shortcut beside its row. */
export function OrbMenu({ orb, status, quiet }: { orb: OrbController; status: ShortcutStatus | null; quiet: boolean }) {
  const run = (row: Row) => {
    if (row.action === "recent") void orb.openRecent();
    else if (row.action === "quiet") {
      orb.setQuiet(!quiet);
      void orb.closePanel();
    } else void orb.act(row.action);
  };
  return (
    <ul className="orb-menu" role="menu" aria-label="灵感球菜单">
      {ROWS.map((row) => (
        <li key={row.action} className="orb-menu-row" role="none">
          <button type="button" role="menuitem" className="orb-menu-item" onClick={() => run(row)}>
            {row.action === "quiet" ? (quiet ? "恢复收录提示" : "一小时内只提示失败") : row.label}
          </button>
          {row.shortcut ? <ShortcutHint orb={orb} id={row.shortcut} status={status} /> : null}
        </li>
      ))}
    </ul>
  );
}
