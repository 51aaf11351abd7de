import { MenuButton } from "../../shell/PopupMenu";
import { typeLabel, type TypeChoice } from "./loreList";

/** "+ 新建" for the one type the filter holds, else a menu of every type. */
export function CreateButton(props: { types: TypeChoice[]; filter: ReadonlySet<string>; quoted: string; creating: boolean; onCreate: (type: string) => void }) {
  const { types, filter, quoted, creating, onCreate } = props;
  const only = filter.size === 1 ? [...filter][0] : null;
  if (only !== null)
    return (
      <div className="lore-foot">
        <button type="button" className="button lore-new" disabled={creating} onClick={() => onCreate(only)}>
          + 新建{typeLabel(only)}
        </button>
      </div>
    );
  const title = `新建设定${quoted ? `「${quoted}」` : ""}：选择类型`;
  return (
    <div className="lore-foot">
      <MenuButton className="button lore-new" menuClassName="rail-menu-list" label={title} disabled={creating} content="+ 新建">
        {(close) => (
          <>
            <p className="lore-menu-title">{title}</p>
            {types.map((t) => (
              <button
                key={t.id}
                type="button"
                role="menuitem"
                onClick={() => {
                  close();
                  onCreate(t.id);
                }}
              >
                {t.label}
              </button>
            ))}
          </>
        )}
      </MenuButton>
    </div>
  );
}
