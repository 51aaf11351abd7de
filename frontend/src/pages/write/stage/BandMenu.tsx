import type { ReactNode } from "react";
import { Menu } from "../PopupMenu";
import { MOOD_EMOJI, ratingText } from "./bandLayout";
import type { BandState, StageBandController } from "./stageBandController";
import type { StageHistory } from "./stageHistory";
import type { MoodBlock } from "./stageOps";
import type { ChapterStage } from "./stageTypes";
import "./bandMenu.css";

export const STRUCTURE_MENU = "章节结构操作";
export const MOOD_MENU = "读者心理操作";

/** The menu of a track, with the entries that fit what is under the pointer and what is picked. */
export function BandMenu({
  band,
  state,
  stages,
  blocks,
  manual,
  history,
  frameItems,
}: {
  band: StageBandController;
  state: BandState;
  stages: ChapterStage[];
  blocks: MoodBlock[];
  manual: boolean;
  history?: StageHistory;
  /** The entries of a titled stage's frame (continue, rewrite). */
  frameItems?: (stage: number) => ReactNode;
}) {
  const { menu, stageSel, blockSel } = state;
  if (!menu) return null;
  const act = (entry: string) => band.act(entry);
  const menuStage = menu.kind === "stage" ? stages[menu.stage] : undefined;
  const oneBlock = blockSel.picked.length === 1 ? blocks.find((b) => b.startOffset === blockSel.picked[0]) : undefined;
  return (
    <Menu className="stage-menu" label={menu.kind === "stage" ? STRUCTURE_MENU : MOOD_MENU} x={menu.x} y={menu.y} onClose={() => band.closeMenu()}>
      {menu.kind === "stage" ? (
        <>
          {menuStage?.title && menu.kind === "stage" && frameItems?.(menu.stage)}
          {stageSel.picked.length > 1 && <Item label="合并所选结构" disabled={!stageSel.picked.every((i) => stages[i]?.title)} onPick={act} />}
          <Item label="在此处增加结构" onPick={act} />
          {menuStage?.title && <Item label="重命名结构" onPick={act} />}
          {menuStage?.title && <Item label="删除结构" onPick={act} />}
          {manual && <Item label="恢复 AI 整理" onPick={act} />}
        </>
      ) : (
        <>
          {oneBlock && <p className="stage-menu-title">{`${MOOD_EMOJI[oneBlock.mood]} ${ratingText(oneBlock.mood, oneBlock.intensity)}`}</p>}
          {blockSel.picked.length > 1 ? (
            <Item label="合并所选心理" onPick={act} />
          ) : (
            <Item label={menu.cell?.block ? "从此行划分读者心理" : "在此行添加读者心理"} onPick={act} />
          )}
          {menu.cell?.block && <Item label="编辑读者心理" onPick={act} />}
          {menu.cell?.block && <Item label="清除读者心理" onPick={act} />}
        </>
      )}
      <Item label="撤销" disabled={!history?.canUndo()} onPick={act} />
      <Item label="重做" disabled={!history?.canRedo()} onPick={act} />
    </Menu>
  );
}

function Item({ label, disabled, onPick }: { label: string; disabled?: boolean; onPick: (label: string) => void }) {
  return (
    <button type="button" role="menuitem" disabled={disabled} onClick={() => onPick(label)}>
      {label}
    </button>
  );
}
