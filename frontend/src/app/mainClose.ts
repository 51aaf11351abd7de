import { errorText, inspirationApi } from "../bridge";
import { failureOffer } from "../bridge/errors";
import { isModuleOn } from "../modules";
import { useAppStore } from "../store/appStore";
import { unkeptContinuations } from "../pages/write/continue/unkept";

export const CLOSE_MAIN_EVENT = "quillstead:close-main";
/** A second close within this time of the warning goes ahead without the saves. */
export const FORCE_WINDOW_MS = 15_000;
export const COPY_FAILED_TEXT = "没能把未保存的内容复制到剪贴板，窗口没有关闭。";
/** A continuation the book could not keep stops a close as unsaved text does. */
export const UNKEPT_CONTINUATION_TEXT = "有续写没能存进书里，还没有采纳或放弃。";

function orbStays(): boolean {
  const prefs = useAppStore.getState().prefs;
  const orb = prefs?.inspiration;
  return isModuleOn(prefs, "inspiration") && (orb?.showOrb !== false || orb?.trayOnly === true);
}

// Pages whose unsaved work cannot be dropped on a second click.
function unsavedMustStop(quit: boolean): boolean {
  const s = useAppStore.getState();
  return quit || s.finishOpen === true || s.view === "storyWeave" || s.view === "world";
}

/**
 * Puts what the editor could not save on the clipboard before it is dropped;
 * false when there was text and it could not be copied.
 */
async function copyUnsaved(): Promise<boolean> {
  const text = [useAppStore.getState().unsavedText?.() ?? "", ...unkeptContinuations.texts()].filter((t) => t !== "").join("\n\n");
  if (!text) return true;
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

async function closeNow(quit: boolean): Promise<void> {
  useAppStore.getState().setBookChanging(true);
  try {
    await inspirationApi.closeMain(quit);
  } catch (failure) {
    useAppStore.getState().setBookChanging(false);
    useAppStore.getState().showToast(errorText(failure));
  }
}

/** Unsaved text goes only once it is on the clipboard: copy, then discard. */
async function copyThenClose(): Promise<void> {
  if (!(await copyUnsaved())) {
    useAppStore.getState().showToast(COPY_FAILED_TEXT);
    return;
  }
  await closeNow(false);
}

/**
 * The main window's close routine: when the orb has a close waiting, write
 * what the editors hold, then let the back end close (and maybe quit).
 * A failed save warns once; a second request within 15 s closes anyway, after
 * copying the unsaved text out ("复制后关闭" on the warning does the same).
 * Runs one at a time; a request that arrives meanwhile runs once afterwards,
 * so a close asked for during a check is not lost.
 */
export function createMainCloser(now: () => number = Date.now): () => Promise<void> {
  let running: Promise<void> | null = null;
  let again = false;
  let warnedAt: number | null = null;

  const once = async () => {
    if (useAppStore.getState().bookChanging) return;
    let quit: boolean | null;
    try {
      quit = await inspirationApi.pendingClose();
    } catch (failure) {
      useAppStore.getState().showToast(errorText(failure));
      return;
    }
    if (quit === null || quit === undefined) return;
    try {
      await useAppStore.getState().flushPending();
      if (unkeptContinuations.texts().length > 0) throw UNKEPT_CONTINUATION_TEXT;
    } catch (failure) {
      if (unsavedMustStop(quit)) {
        useAppStore.getState().showToast(errorText(failure), failureOffer(failure));
        return;
      }
      const t = now();
      if (warnedAt === null || t - warnedAt > FORCE_WINDOW_MS) {
        warnedAt = t;
        useAppStore.getState().showToast("有内容还没保存成功。再点一次会" + (orbStays() ? "关闭写作窗口" : "退出") + "，没保存的内容会丢失。", {
          label: "复制后关闭",
          run: () => void copyThenClose(),
        });
        return;
      }
      warnedAt = null;
      return copyThenClose();
    }
    warnedAt = null;
    await closeNow(quit);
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

/**
 * Closes the main window and quits at the author's word (the finishing
 * dialog's quit); the caller has saved first. A refusal reopens the window's
 * steps and reaches the caller.
 */
export async function requestQuit(): Promise<void> {
  useAppStore.getState().setBookChanging(true);
  try {
    await inspirationApi.closeMain(true);
  } catch (failure) {
    useAppStore.getState().setBookChanging(false);
    throw failure;
  }
}
