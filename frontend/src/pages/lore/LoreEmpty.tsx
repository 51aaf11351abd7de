import type { ReactNode } from "react";
import type { TypeChoice } from "./loreList";
import "./loreEmpty.css";

/** A book without cards: what they are for, and a button per type. */
export function LoreEmpty(props: { types: TypeChoice[]; creating: boolean; onCreate: (type: string) => void; categoryButton: ReactNode }) {
  const { types, creating, onCreate, categoryButton } = props;
  return (
    <div className="lore-empty">
      <p className="lore-empty-title">还没有设定</p>
      <p className="lore-empty-hint">人物、地点、物品记在这里，写作时随时能查。选一个分类新建设定。</p>
      <div className="lore-empty-types">
        {types.map((t) => (
          <button key={t.id} type="button" className="button" disabled={creating} onClick={() => onCreate(t.id)}>
            + {t.label}
          </button>
        ))}
        {categoryButton}
      </div>
    </div>
  );
}
