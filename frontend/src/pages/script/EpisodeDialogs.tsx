import { useState } from "react";
import type { OutlineScene, SceneAction } from "../../bridge/wireScript";
import type { EpisodeScene, ScriptEpisode, StartedEpisode } from "../../bridge/wireScriptPage";
import { Dialog } from "../../shell/Dialog";
import { ConversionQuote } from "./ConversionQuote";
import {
  ACTION_LABELS,
  canSplit,
  clip,
  FIELD_LIMITS,
  INT_EXT,
  mergeIntoPrevious,
  paragraphsText,
  splitAfter,
  splitProposal,
  writtenScenes,
} from "./outlineEdits";

interface EpisodeDialogProps {
  bookPath: string;
  episode: ScriptEpisode;
  onStarted: (e: StartedEpisode) => void;
  onClose: () => void;
}

function SceneFields({ scene, onChange }: { scene: OutlineScene; onChange: (s: OutlineScene) => void }) {
  const text = (field: keyof typeof FIELD_LIMITS) => ({
    value: scene[field],
    onChange: (e: { target: { value: string } }) => onChange({ ...scene, [field]: clip(e.target.value, FIELD_LIMITS[field]) }),
  });
  return (
    <div className="script-outline-fields">
      <label>
        动作
        <select value={scene.action ?? "keep"} onChange={(e) => onChange({ ...scene, action: e.target.value as SceneAction })}>
          {(Object.keys(ACTION_LABELS) as SceneAction[]).map((a) => (
            <option key={a} value={a}>
              {ACTION_LABELS[a]}
            </option>
          ))}
        </select>
      </label>
      <label>
        内外
        <select value={scene.intExt} onChange={(e) => onChange({ ...scene, intExt: e.target.value })}>
          {INT_EXT.map((v) => (
            <option key={v}>{v}</option>
          ))}
        </select>
      </label>
      <label>
        地点
        <input {...text("location")} />
      </label>
      <label>
        时间
        <input {...text("timeOfDay")} />
      </label>
      <label>
        要点
        <textarea {...text("summary")} />
      </label>
    </div>
  );
}

function OutlineScenes({ outline, onChange }: { outline: OutlineScene[]; onChange: (o: OutlineScene[]) => void }) {
  const [splitting, setSplitting] = useState<{ at: number; shown: string } | null>(null);
  const split = () => {
    if (!splitting) return;
    const next = splitAfter(outline, splitting.at, Number(splitting.shown));
    if (!next) return;
    onChange(next);
    setSplitting(null);
  };
  return (
    <ol className="script-outline">
      {outline.map((scene, i) => (
        <li key={i}>
          <p>
            第 {i + 1} 场 · {paragraphsText(scene)}
          </p>
          <SceneFields scene={scene} onChange={(s) => onChange(outline.map((o, j) => (j === i ? s : o)))} />
          {scene.characters && scene.characters.length > 0 && <p>出场 · {scene.characters.join("、")}</p>}
          {i > 0 && (
            <button type="button" className="script-link" onClick={() => onChange(mergeIntoPrevious(outline, i))}>
              与上一场合并
            </button>
          )}
          {canSplit(scene) && splitting?.at !== i && (
            <button type="button" className="script-link" onClick={() => setSplitting({ at: i, shown: String(splitProposal(scene)) })}>
              拆分
            </button>
          )}
          {splitting?.at === i && (
            <span>
              在第{" "}
              <input
                type="number"
                aria-label="拆分位置"
                min={scene.startPara + 1}
                max={scene.endPara}
                value={splitting.shown}
                onChange={(e) => setSplitting({ at: i, shown: e.target.value })}
              />{" "}
              段后
              <button type="button" className="button" onClick={split}>
                确认拆分
              </button>
            </span>
          )}
        </li>
      ))}
    </ol>
  );
}

/** The episode's scene outline, edited and confirmed, then written. */
export function OutlineConfirmDialog({ bookPath, episode, onStarted, onClose }: EpisodeDialogProps) {
  const [outline, setOutline] = useState(episode.outline);
  return (
    <Dialog label="确认场景大纲" className="draft-dialog script-convert-dialog" onCancel={onClose}>
      <h2>确认场景大纲</h2>
      <p>
        {episode.title} · 将生成 {writtenScenes(outline)} 场
      </p>
      <OutlineScenes outline={outline} onChange={setOutline} />
      <ConversionQuote
        bookPath={bookPath}
        target={{ kind: "outline", episodeId: episode.id, outline }}
        label="按大纲生成剧本"
        onStarted={onStarted}
        onClose={onClose}
      />
    </Dialog>
  );
}

/** The episode written again on its confirmed outline. */
export function EpisodeRegenerateDialog({ bookPath, episode, onStarted, onClose }: EpisodeDialogProps) {
  return (
    <Dialog label="重新生成本集" className="draft-dialog" onCancel={onClose}>
      <h2>重新生成本集</h2>
      <p>{episode.title}</p>
      <ConversionQuote
        bookPath={bookPath}
        target={{ kind: "outline", episodeId: episode.id, outline: episode.outline }}
        label="按已确认架构重新生成"
        onStarted={onStarted}
        onClose={onClose}
      />
    </Dialog>
  );
}

/** One scene converted again; a scene the author edited is replaced only once they say so. */
export function SceneReconvertDialog({ bookPath, episode, scene, onStarted, onClose }: EpisodeDialogProps & { scene: EpisodeScene }) {
  const [replace, setReplace] = useState(false);
  const ready = !scene.manualEdited || replace;
  return (
    <Dialog label="重转这一场" className="draft-dialog" onCancel={onClose}>
      <h2>重转这一场</h2>
      <p>{scene.heading || "当前场景"}</p>
      {scene.manualEdited && (
        <label>
          <input type="checkbox" checked={replace} onChange={(e) => setReplace(e.target.checked)} />
          替换本场已有的手动修改
        </label>
      )}
      <ConversionQuote
        bookPath={bookPath}
        target={ready ? { kind: "scene", episodeId: episode.id, sceneId: scene.id, replaceEdited: true } : null}
        label="重转本场"
        onStarted={onStarted}
        onClose={onClose}
      />
    </Dialog>
  );
}
