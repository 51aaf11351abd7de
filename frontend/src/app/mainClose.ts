import { errorText, inspirationApi } from "../bridge";
import { useAppStore } from "../store/appStore";

export const CLOSE_MAIN_EVENT = "quillstead:close-main";

/**
 * The main window's close routine: when the orb has a close waiting, write
 * what the editors hold, then let the back end close (and maybe quit).
 * Runs one at a time; a request that arrives meanwhile runs once afterwards,
 * so a close asked for during a check is not lost.
 */
export function createMainCloser(): () => Promise<void> {
  let running: Promise<void> | null = null;
  let again = false;

  const once = async () => {
    try {
      const quit = await inspirationApi.pendingClose();
      if (quit === null || quit === undefined) return;
      await useAppStore.getState().flushPending();
      await inspirationApi.closeMain(quit);
    } catch (failure) {
      useAppStore.getState().showToast(errorText(failure));
    }
  };

  const run = (): Promise<void> => {
    if (running) {
      again = true;
      return running;
    }
    running = (async () => {
      do {
        again = false;
        await once();
      } while (again);
      running = null;
    })();
    return running;
  };

  return run;
}

export const closeMainWindow = createMainCloser();
