import type { ScanCandidate, ScanPassage, ScanScene } from "../../../bridge/wireForeshadow";
import { chapterLabel, type ScanChapter } from "./scanRange";

const CANDIDATE_KINDS: Record<string, string> = { direct: "直接呼应", possible: "可能呼应", manual: "作者指出" };

const TWIST_ADVICE = "可以在反转前安排一个看似寻常的选择，留一个细节，让读者知道真相后能看懂角色当时的动机。";
const REVEAL_ADVICE = "可在较早的一个具体场景里写入相关物件、约定或动作，让读者在后文揭示时把两处联系起来。";

export const sceneKindLabel = (kind: string): string => (kind === "twist" ? "反转" : "揭示");

export function sceneAdvice(scene: Pick<ScanScene, "kind" | "suggestion">): string {
  if (scene.suggestion.trim() !== "") return scene.suggestion;
  return scene.kind === "twist" ? TWIST_ADVICE : REVEAL_ADVICE;
}

export interface SceneCardProps {
  scene: ScanScene;
  catalogue: readonly ScanChapter[] | null;
  editable: boolean;
  /** Whether "指出已有伏笔" can open: editable and the catalogue is loaded. */
  canAdd: boolean;
  registering: boolean;
  onSelect: (candidate: ScanCandidate, selected: boolean) => void;
  onAdd: () => void;
  onRegister: () => void;
  onLocate: (passage: ScanPassage) => void;
}

function passageChapter(catalogue: readonly ScanChapter[] | null, passage: ScanPassage): string {
  const at = catalogue ? catalogue.findIndex((c) => c.id === passage.chapterId) : -1;
  return at >= 0 ? chapterLabel(at, passage.chapterTitle) : passage.chapterTitle;
}

/** One scene of the report with its candidate clues. */
export function SceneCard({ scene, catalogue, editable, canAdd, registering, onSelect, onAdd, onRegister, onLocate }: SceneCardProps) {
  const ticked = scene.candidates.filter((c) => c.selected).length;
  const advice = sceneAdvice(scene);
  return (
    <article className="scan-scene" aria-label={scene.title}>
      <header className="scan-scene-head">
        <span className="scan-scene-kind" data-kind={scene.kind}>
          {sceneKindLabel(scene.kind)}
        </span>
        <h4 className="scan-scene-title">{scene.title}</h4>
        {scene.newClues && <span className="scan-badge">新伏笔</span>}
        <button type="button" className="scan-register" disabled={!editable} onClick={onRegister}>
          {registering ? "正在登记…" : "登记伏笔"}
        </button>
      </header>
      <div className="scan-passage">
        <div className="scan-passage-meta">
          <span>{passageChapter(catalogue, scene.passage)}</span>
          <button type="button" className="scan-link" onClick={() => onLocate(scene.passage)}>
            定位原文
          </button>
        </div>
        <blockquote>{scene.passage.quote}</blockquote>
      </div>
      <div className="scan-candidates-head">
        <span>伏笔选单</span>
        {scene.candidates.length > 0 && <span className="scan-count">{`已选 ${ticked} 条`}</span>}
        <button type="button" className="scan-link" disabled={!canAdd} onClick={onAdd}>
          指出已有伏笔
        </button>
      </div>
      {scene.candidates.length > 0 ? (
        <>
          <ul className="scan-candidates">
            {scene.candidates.map((c) => (
              <li key={c.id} className="scan-candidate">
                <input
                  type="checkbox"
                  checked={c.selected}
                  disabled={!editable}
                  aria-label={c.passage.chapterTitle + "，" + c.passage.quote}
                  onChange={(e) => onSelect(c, e.currentTarget.checked)}
                />
                <div className="scan-candidate-body">
                  <div className="scan-passage-meta">
                    <span>{passageChapter(catalogue, c.passage)}</span>
                    <span className="scan-candidate-kind" data-kind={c.kind}>
                      {CANDIDATE_KINDS[c.kind] ?? c.kind}
                    </span>
                    <button type="button" className="scan-link" onClick={() => onLocate(c.passage)}>
                      定位原文
                    </button>
                  </div>
                  <blockquote>{c.passage.quote}</blockquote>
                  {c.reason && <p className="scan-reason">{c.reason}</p>}
                </div>
              </li>
            ))}
          </ul>
          <details className="scan-advice">
            <summary>补写建议</summary>
            <p>{advice}</p>
          </details>
        </>
      ) : (
        <>
          <p className="scan-none">{"本次扫描范围内未找到这处" + sceneKindLabel(scene.kind) + "的伏笔。"}</p>
          <details className="scan-advice" open>
            <summary>补写建议</summary>
            <p>{advice}</p>
          </details>
        </>
      )}
    </article>
  );
}
