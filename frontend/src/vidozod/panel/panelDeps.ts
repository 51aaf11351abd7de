// The agent's dependencies in the main window: the store's part, the tool
// registry's filter and checks, and draft switching through the store.
import { storeDeps } from "../agent/storeDeps";
import type { AgentDeps } from "../agent/types";
import { switchDraft } from "../../store/navigation";
import { currentLocation, currentPageId, openChapterId } from "../tools/location";
import { requireFeature } from "../tools/model";
import { offeredTools } from "../tools/registry";

export function panelDeps(): AgentDeps {
  return {
    ...storeDeps(),
    offeredTools: (modules) => {
      const offered = offeredTools(modules, currentPageId());
      // The page's module stays loaded for the rest of the conversation.
      if (offered.load) modules.add(offered.load);
      return offered.tools;
    },
    requireFeature: (feature) => requireFeature(feature),
    currentLocation: async (bookPath) => ({ ...(await currentLocation(bookPath)) }),
    openChapterId,
    switchDraft: (draftId) => switchDraft(draftId),
  };
}
