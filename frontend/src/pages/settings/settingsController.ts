// The settings page's state and commands apart from React: today's spend,
// the book's backup status, a backup run, and the commands of its buttons.
// Choices that only change the preferences go through savePrefsPatch.
import { api } from "../../bridge/api";
import { pickFolder } from "../../bridge/dialogs";
import { errorText } from "../../bridge/errors";
import type { ModuleKey } from "../../modules";
import { CONSENT_PREFIX, onSpendSettled } from "../../shell/aiMoney";
import { currentPage, useAppStore, type Tab } from "../../store/appStore";
import { moduleOf } from "../../store/pages";
import { useTourStore } from "../../store/tours";
import { savePrefsPatch } from "./savePrefs";

const store = useAppStore.getState;

export interface SettingsState {
  /** What today's AI use cost, as the back end answered; null when unknown. */
  spend: unknown;
  /** The open book's backup status, as the back end answered. */
  backup: unknown;
  backingUp: boolean;
}

export function backupFolderOf(status: unknown): string | null {
  const folder = (status as { folder?: unknown } | null)?.folder;
  return typeof folder === "string" && folder !== "" ? folder : null;
}

export function backupLastOf(status: unknown): string | null {
  const last = (status as { last?: unknown } | null)?.last;
  return typeof last === "string" && last !== "" ? last : null;
}

function moduleTabs(tabs: Tab[], module: ModuleKey): Tab[] {
  return tabs.filter((t) => {
    const page = currentPage(t);
    return page !== undefined && moduleOf(page) === module;
  });
}

/** Switching a module off closes its tabs first and gives them back when the save fails or is undone. */
export async function switchModuleOff(module: ModuleKey, name: string): Promise<void> {
  await store().flushPending();
  const before = store();
  const closing = moduleTabs(before.tabs, module);
  const restore = () => {
    const now = store();
    if (now.bookRevision !== before.bookRevision) return;
    const keep = now.tabs.filter((t) => !before.tabs.some((b) => b.id === t.id));
    // Pinned tabs stay among the pinned ones: the old order already has them there.
    now.activateTab([...before.tabs, ...keep], before.activeTabId ?? before.tabs[0]?.id ?? "");
  };
  const saved = await savePrefsPatch({ modules: { [module]: false } });
  if (!saved) {
    if (closing.length > 0) restore();
    return;
  }
  const text = "已关闭" + name + (closing.length > 0 ? "，相关的 " + closing.length + " 个标签已关闭" : "");
  store().showToast(text, {
    label: "撤销",
    run: () => {
      void savePrefsPatch({ modules: { [module]: true } }).then((ok) => ok && closing.length > 0 && restore());
    },
  });
}

export class SettingsController {
  private state: SettingsState = { spend: null, backup: null, backingUp: false };
  private readonly listeners = new Set<() => void>();
  private live = true;

  readonly getState = (): SettingsState => this.state;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  private set(change: Partial<SettingsState>): void {
    if (!this.live) return;
    this.state = { ...this.state, ...change };
    this.listeners.forEach((l) => l());
  }

  /** Reads today's spend now and after each settled AI call; answers the way to stop. */
  followSpend(): () => void {
    this.live = true;
    const read = () =>
      void api.aiSpendToday().then(
        (spend) => this.set({ spend }),
        () => this.set({ spend: null }),
      );
    read();
    const end = onSpendSettled(read);
    return () => {
      this.live = false;
      end();
    };
  }

  /** Reads the book's backup status; a later call or the answer's way to stop drops an earlier answer. */
  readBackup(bookPath: string): () => void {
    let current = true;
    api.backupStatus(bookPath).then(
      (backup) => current && this.set({ backup }),
      () => undefined,
    );
    return () => {
      current = false;
    };
  }

  /** Backs the book up now, after the pending saves; `folder` names where when the answer does not. */
  async backupNow(bookPath: string, folder: string): Promise<void> {
    this.set({ backingUp: true });
    try {
      await store().flushPending();
      const status = await api.backupNow(bookPath);
      this.set({ backup: status });
      store().showToast("已备份到 " + (backupFolderOf(status) ?? folder));
    } catch (failure) {
      store().showToast("备份没成功：" + errorText(failure));
    } finally {
      this.set({ backingUp: false });
    }
  }

  /** Asks for a backup folder and keeps the one chosen. */
  async chooseBackupFolder(): Promise<void> {
    try {
      const chosen = await pickFolder();
      if (chosen) void savePrefsPatch({ backupDir: chosen });
    } catch (failure) {
      store().showToast(errorText(failure));
    }
  }

  /** Forgets every first-send consent, so that the next paid call asks again. */
  resetConsent(): void {
    try {
      const keys = Array.from({ length: localStorage.length }, (_, i) => localStorage.key(i)).filter(
        (k): k is string => k !== null && k.startsWith(CONSENT_PREFIX),
      );
      keys.forEach((k) => localStorage.removeItem(k));
    } catch {
      // Storage off: nothing was remembered either.
    }
    store().showToast("下次使用付费 AI 时会重新询问");
  }

  /** Every page's tour shows again, with an undo. */
  resetTours(): void {
    const undo = useTourStore.getState().resetSeen();
    store().showToast("各页说明已重置", { label: "撤销", run: undo });
  }

  openShortcuts(): void {
    if (store().book) store().visitPage({ view: "shortcuts" });
    else useAppStore.setState({ welcomeView: "shortcuts" });
  }
}
