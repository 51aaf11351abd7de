// The context menu of a margin note: the registry edits that make sense from
// the chapter for that clue or reveal.
import type { RegistrySelection } from "../../../bridge/wireForeshadow";
import type { Placed } from "./marginLayout";
import type { useMarginEdits } from "./useMarginEdits";

export type MenuState = { key: string; row: RegistrySelection | null; x: number; y: number };

export interface MarginMenuProps {
  menu: MenuState;
  menuNote: Placed;
  hostWidth: number;
  areaTop: number;
  closeMenu: () => void;
  edits: ReturnType<typeof useMarginEdits>;
}

export function MarginMenu({ menu, menuNote, hostWidth, areaTop, closeMenu, edits }: MarginMenuProps) {
  const { acceptCurrent, unbind, deleteReveal, unlink, deleteClue } = edits;
  const menuItems: { label: string; danger?: boolean; run: () => void }[] = [];
  if (menuNote.kind === "reveal") {
    if (menuNote.record.changed) menuItems.push({ label: "用现在的文字", run: () => acceptCurrent(menuNote.record.anchorId) });
    menuItems.push({ label: "取消揭示原文", run: () => unbind(menuNote) });
    menuItems.push({ label: "删除此揭示", danger: true, run: () => deleteReveal(menuNote) });
  } else {
    const changedPassage = menuNote.passages.find((p) => p.changed);
    if (changedPassage) menuItems.push({ label: "用现在的文字", run: () => acceptCurrent(changedPassage.anchorId) });
    const row = menu.row;
    if (row?.revealId != null) menuItems.push({ label: "解除这条对应", run: () => unlink(row) });
    menuItems.push({ label: "删除此伏笔", danger: true, run: () => deleteClue(menuNote.clueId) });
  }
  return (
    <>
      <div className="fs-menu-shade" onMouseDown={closeMenu} onContextMenu={(e) => (e.preventDefault(), closeMenu())} />
      <div
        className="fs-menu"
        role="menu"
        aria-label={menuNote.kind === "reveal" ? "揭示边注操作" : "伏笔边注操作"}
        title={menuNote.kind === "clue" && menuNote.passages.length > 1 ? `含 ${menuNote.passages.length} 处原文` : undefined}
        style={{ left: Math.min(menu.x, hostWidth - 160), top: menu.y - areaTop }}
        onKeyDown={(e) => e.key === "Escape" && closeMenu()}
      >
        {menuItems.map((item) => (
          <button
            key={item.label}
            type="button"
            role="menuitem"
            className={item.danger ? "is-danger" : undefined}
            autoFocus={item === menuItems[0]}
            onClick={() => {
              closeMenu();
              item.run();
            }}
          >
            {item.label}
          </button>
        ))}
      </div>
    </>
  );
}
