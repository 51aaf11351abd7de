// The open episode's storyboard: the "分镜" toggle in the episode's header and,
// while it is pressed, the panel beside the lines, a new one for each episode.
import { useMemo, useState, type ReactNode } from "react";
import { useAppStore } from "../../store/appStore";
import { headedScenes, StoryboardPanel, StoryboardToggle, storyboardToggleShown } from "../../storyboard";
import type { ScriptPageState, ScriptSession } from "./scriptSession";

export function useEpisodeStoryboard(
  session: ScriptSession,
  state: ScriptPageState,
  bookPath: string,
  running: boolean,
): { toggle: ReactNode; panel: ReactNode } {
  const [open, setOpen] = useState(false);
  const prefs = useAppStore((s) => s.prefs);
  const loreVersion = useAppStore((s) => s.loreVersion);
  const textVersion = useAppStore((s) => s.textVersion);
  const { episode } = state;
  const scenes = useMemo(() => headedScenes(episode?.scenes ?? []), [episode]);
  if (!episode) return { toggle: null, panel: null };
  const editable = !running && episode.status !== "outline";
  if (!storyboardToggleShown({ prefs, editable, scenes })) return { toggle: null, panel: null };
  const toggle = <StoryboardToggle className="button" open={open} onToggle={() => setOpen((o) => !o)} />;
  if (!open) return { toggle, panel: null };
  const number = state.episodes.findIndex((e) => e.id === episode.id) + 1;
  const panel = (
    <StoryboardPanel
      key={`${episode.draftId}:${episode.id}`}
      bookPath={bookPath}
      draftId={episode.draftId}
      episodeId={episode.id}
      episodeNumber={number > 0 ? number : 1}
      scenes={scenes}
      pointedScene={state.focusedScene}
      version={`${session.savedHash(episode.id)}:${loreVersion}:${textVersion}`}
      flush={session.flush}
      onClose={() => setOpen(false)}
    />
  );
  return { toggle, panel };
}
