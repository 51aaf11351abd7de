// The panel's generation buttons, scene choice and the run's status line.
import type { StoryboardRead } from "../bridge/wireStoryboard";
import { CostButton } from "../shell/CostButton";
import type { PanelInputs, PanelState, StoryboardController } from "./storyboardController";
import { ACTIVITY, buttonEstimate, progressText, sceneOptionLabel, targetOf, targetText, type TargetKind } from "./storyboardModel";

interface ControlsProps {
  controller: StoryboardController;
  state: PanelState;
  inputs: PanelInputs;
  selected: string | null;
}

const storedIds = (read: StoryboardRead | null) => new Set(read?.scenes.map((s) => s.sceneId) ?? []);

function GenerateButton({ controller, state, inputs, selected, kind, label, small }: ControlsProps & { kind: TargetKind; label: string; small?: boolean }) {
  const target = targetOf(kind, selected);
  const noScenes = inputs.scenes.length === 0;
  return (
    <CostButton
      quote={buttonEstimate(target, state.lastQuote, inputs.scenes.length)}
      quoteKey={`storyboard:${inputs.bookPath}:${inputs.draftId}:${inputs.episodeId}:${targetText(target)}`}
      activity={ACTIVITY[kind]}
      size={small ? "small" : "normal"}
      disabled={state.running || noScenes}
      onSpend={(spend) => controller.generate(kind, spend)}
    >
      {label}
    </CostButton>
  );
}

export function ScenesControls(props: ControlsProps) {
  const { controller, state, inputs, selected } = props;
  const stored = storedIds(state.read);
  return (
    <div className="storyboard-controls">
      <label className="storyboard-select">
        <span>场次</span>
        <select value={selected ?? ""} onChange={(e) => controller.select(e.currentTarget.value)}>
          {inputs.scenes.map((scene, i) => (
            <option key={scene.id} value={scene.id}>
              {sceneOptionLabel(inputs.episodeNumber, i, scene, stored.has(scene.id))}
            </option>
          ))}
        </select>
      </label>
      <GenerateButton {...props} kind="scene" label={selected !== null && stored.has(selected) ? "重新生成" : "转成分镜"} />
      <GenerateButton {...props} kind="episode" label="整集逐场转换" small />
    </div>
  );
}

export function AssetsControls(props: ControlsProps) {
  return (
    <div className="storyboard-controls">
      <GenerateButton {...props} kind="assets" label={props.state.read?.assets ? "重新生成资产" : "生成资产"} />
    </div>
  );
}

export function RunStatus({ controller, state }: Pick<ControlsProps, "controller" | "state">) {
  const { progress, message, error } = state;
  return (
    <>
      {progress && (
        <div className="storyboard-progress" role="status">
          <span>{progressText(progress)}</span>
          <button type="button" disabled={progress.stopping} onClick={() => void controller.cancel()}>
            取消生成
          </button>
        </div>
      )}
      {message && <p className="storyboard-message">{message}</p>}
      {error && (
        <p className="storyboard-error" role="alert">
          {error}
        </p>
      )}
    </>
  );
}
