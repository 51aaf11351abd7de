// One controller per panel, wired to the shell's key check, toasts,
// clipboard and navigation.
import { useEffect, useLayoutEffect, useMemo, useSyncExternalStore } from "react";
import { storyboardApi, onStoryboardProgress } from "../bridge/wireStoryboard";
import { copyText } from "../bridge/clipboard";
import { requestPermit, useAiKeyGate } from "../shell/AiKeyGate";
import { useAppStore } from "../store/appStore";
import { openPage } from "../store/navigation";
import { StoryboardController, type PanelInputs, type StoryboardDeps } from "./storyboardController";
import { newRunId } from "./storyboardModel";

function shellDeps(request: ReturnType<typeof useAiKeyGate>["request"], draftId: number): StoryboardDeps {
  return {
    api: storyboardApi,
    requestPermit: (bookPath, signal, activity) => requestPermit(request, bookPath, signal, activity),
    subscribe: onStoryboardProgress,
    notify: (text) => void useAppStore.getState().showToast(text),
    copy: copyText,
    newRunId: () => (typeof crypto.randomUUID === "function" ? crypto.randomUUID() : newRunId()),
    openCard: (entityId) => void openPage({ view: "lore", draftScope: draftId, entity: entityId }),
  };
}

export function useStoryboard(inputs: PanelInputs) {
  const { request } = useAiKeyGate();
  const { bookPath, draftId, episodeId, version } = inputs;
  // A new book, draft or episode is a new panel; the page keys it by episode as well.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- later inputs reach it through setInputs
  const controller = useMemo(() => new StoryboardController(inputs, shellDeps(request, draftId)), [bookPath, draftId, episodeId, request]);
  useLayoutEffect(() => controller.setInputs(inputs));
  useEffect(() => controller.attach(), [controller]);
  useEffect(() => controller.scheduleRead(), [controller, version]);
  const state = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  return { controller, state };
}
