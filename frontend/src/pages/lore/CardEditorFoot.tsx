import type { ReactNode } from "react";
import { MenuButton } from "../../shell/PopupMenu";
import type { TypeChoice } from "./loreList";

interface CardEditorFootProps {
  type: string;
  mentions: number | null;
  types?: readonly TypeChoice[];
  onMentions?: () => void;
  onChangeType?: (type: string) => void;
  onDelete: () => void;
}

/** How often the book names the card, another type for it, and its delete. */
export function CardEditorFoot({ type, mentions, types, onMentions, onChangeType, onDelete }: CardEditorFootProps): ReactNode {
  return (
    <footer className="lore-card-foot">
      {onMentions ? (
        <button type="button" className="lore-inline" onClick={onMentions}>
          {mentions !== null && mentions > 0 ? <span>全书提到 {mentions} 次</span> : "查看全书提及"}
        </button>
      ) : (
        mentions !== null && mentions > 0 && <span>全书提到 {mentions} 次</span>
      )}
      {onChangeType && types && (
        <MenuButton className="button" menuClassName="rail-menu-list" label="改类型…" content="改类型…">
          {(close) =>
            types
              .filter((t) => t.id !== type)
              .map((t) => (
                <button
                  key={t.id}
                  type="button"
                  role="menuitem"
                  onClick={() => {
                    close();
                    onChangeType?.(t.id);
                  }}
                >
                  改成{t.label}
                </button>
              ))
          }
        </MenuButton>
      )}
      <button type="button" className="lore-card-delete" onClick={onDelete}>
        删除
      </button>
    </footer>
  );
}
