// The stored storyboard of the chosen scene, or what to do when it has none.
import type { StoryboardScene } from "../bridge/wireStoryboard";
import { ClipCard, WarningList } from "./ClipCard";
import { clipCountText } from "./storyboardModel";

export interface SceneBodyProps {
  scene: StoryboardScene | null;
  onCopy: (text: string) => void;
  onOpenCard: (entityId: number) => void;
}

export function SceneBody({ scene, onCopy, onOpenCard }: SceneBodyProps) {
  if (!scene) return <p className="storyboard-empty">当前场次还没有分镜。每场选取 1～2 段，每段 4～10 秒。</p>;
  return (
    <div className="storyboard-scene">
      {scene.stale && <p className="storyboard-stale">剧本已改动，分镜可能过时。</p>}
      <p className="storyboard-count">{clipCountText(scene)}</p>
      <WarningList warnings={scene.warnings} />
      {scene.missingAppearances.map((person) => (
        <p key={person.name} className="storyboard-missing">
          {`${person.name}还没写外貌。`}
          {person.entityId !== null && (
            <button type="button" className="storyboard-link" onClick={() => onOpenCard(person.entityId!)}>
              查看人物卡
            </button>
          )}
        </p>
      ))}
      {scene.clips.map((clip) => (
        <ClipCard key={clip.id} clip={clip} onCopy={onCopy} />
      ))}
    </div>
  );
}
