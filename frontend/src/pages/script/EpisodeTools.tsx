import { useState } from "react";
import type { ScriptEpisode } from "../../bridge/wireScriptPage";
import { EpisodeRegenerateDialog, OutlineConfirmDialog, SceneReconvertDialog } from "./EpisodeDialogs";

type Open = "outline" | "regenerate" | "scene" | null;

/** The open episode's conversion entries: its outline to confirm, the episode or one scene again. */
export function EpisodeTools({
  bookPath,
  episode,
  focusedScene,
  onStarted,
}: {
  bookPath: string;
  episode: ScriptEpisode;
  focusedScene: string | null;
  onStarted: () => void;
}) {
  const [open, setOpen] = useState<Open>(null);
  const running = episode.progress !== null || episode.status === "generating";
  const scene = episode.scenes.find((s) => s.id === focusedScene && !s.id.startsWith("unheaded")) ?? null;
  const close = () => setOpen(null);
  const started = () => (setOpen(null), onStarted());
  const props = { bookPath, episode, onStarted: started, onClose: close };
  if (running) return null;
  return (
    <>
      {episode.status === "outline" ? (
        <button type="button" className="button" onClick={() => setOpen("outline")}>
          确认场景大纲…
        </button>
      ) : (
        episode.outline.length > 0 && (
          <button type="button" className="button" onClick={() => setOpen("regenerate")}>
            重新生成本集…
          </button>
        )
      )}
      {scene && episode.status !== "outline" && (
        <button type="button" className="button" onClick={() => setOpen("scene")}>
          重转这一场…
        </button>
      )}
      {open === "outline" && <OutlineConfirmDialog {...props} />}
      {open === "regenerate" && <EpisodeRegenerateDialog {...props} />}
      {open === "scene" && scene && <SceneReconvertDialog {...props} scene={scene} />}
    </>
  );
}
