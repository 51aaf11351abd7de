// The screenplay page's side panel in which an episode's scenes become
// storyboards: generation with its cost, progress and cancel, the stored
// clips and assets with prompts to copy, and the Markdown export.
import type { PanelInputs, PanelState, StoryboardController } from "./storyboardController";
import { AssetsCard } from "./AssetsCard";
import { AssetsControls, RunStatus, ScenesControls } from "./PanelControls";
import { SceneBody } from "./SceneBody";
import { sceneCopyText, shownScene } from "./storyboardModel";
import { useStoryboard } from "./useStoryboard";
import "./storyboard.css";

export type StoryboardPanelProps = PanelInputs;

function PanelHeader({ controller, state }: { controller: StoryboardController; state: PanelState }) {
  return (
    <header className="storyboard-head">
      <div>
        <h3>分镜</h3>
        <p className="storyboard-sub">竖屏 9:16</p>
      </div>
      <div className="storyboard-switch" role="group" aria-label="分镜面板视图">
        {(["scenes", "assets"] as const).map((view) => (
          <button key={view} type="button" aria-pressed={state.view === view} onClick={() => controller.setView(view)}>
            {view === "scenes" ? "场次" : "资产"}
          </button>
        ))}
      </div>
      <button type="button" className="storyboard-close" aria-label="关闭分镜" onClick={() => controller.close()}>
        ×
      </button>
    </header>
  );
}

function PanelBody({ controller, state, selected }: { controller: StoryboardController; state: PanelState; selected: string | null }) {
  const copy = (text: string) => void controller.copy(text);
  return (
    <div className="storyboard-body">
      {state.readError && (
        <p className="storyboard-error" role="alert">
          {state.readError}
          <button type="button" className="storyboard-link" onClick={() => void controller.read()}>
            重试读取
          </button>
        </p>
      )}
      {!state.read ? (
        !state.readError && <p className="storyboard-empty">正在读取已保存的分镜…</p>
      ) : state.view === "scenes" ? (
        <SceneBody scene={state.read.scenes.find((s) => s.sceneId === selected) ?? null} onCopy={copy} onOpenCard={(id) => controller.openCard(id)} />
      ) : (
        <AssetsCard assets={state.read.assets} />
      )}
    </div>
  );
}

function PanelFooter({ controller, state, selected }: { controller: StoryboardController; state: PanelState; selected: string | null }) {
  const read = state.read;
  if (!read || (read.scenes.length === 0 && !read.assets)) return null;
  const scene = read.scenes.find((s) => s.sceneId === selected);
  return (
    <footer className="storyboard-foot">
      {state.view === "scenes" && scene && (
        <button type="button" onClick={() => void controller.copy(sceneCopyText(scene))}>
          复制全部
        </button>
      )}
      {state.view === "assets" && read.assets && (
        <button type="button" onClick={() => void controller.copy(read.assets!.prompt)}>
          复制资产
        </button>
      )}
      <button type="button" onClick={() => void controller.exportMarkdown()}>
        导出 Markdown
      </button>
    </footer>
  );
}

export function StoryboardPanel(props: StoryboardPanelProps) {
  const { controller, state } = useStoryboard(props);
  const selected = shownScene(props.scenes, state.selected);
  const parts = { controller, state, inputs: props, selected };
  return (
    <aside className="storyboard-panel" aria-label="分镜">
      <PanelHeader controller={controller} state={state} />
      {state.view === "scenes" ? <ScenesControls {...parts} /> : <AssetsControls {...parts} />}
      <RunStatus controller={controller} state={state} />
      <PanelBody controller={controller} state={state} selected={selected} />
      <PanelFooter controller={controller} state={state} selected={selected} />
    </aside>
  );
}
