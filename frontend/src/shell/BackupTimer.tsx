import { useEffect } from "react";
import { api, errorText } from "../bridge";
import { useAppStore } from "../store/appStore";

/**
 * Asks the back end for a backup every backupMinutes while backups are on.
 * The back end copies only a changed book; a failure is told once, until a
 * tick succeeds again.
 */
export function BackupTimer({ bookPath }: { bookPath: string }) {
  const enabled = useAppStore((s) => s.prefs?.backupEnabled !== false);
  const minutes = useAppStore((s) => {
    const m = s.prefs?.backupMinutes;
    return typeof m === "number" && m > 0 ? m : 10;
  });
  useEffect(() => {
    if (!enabled) return;
    let warned = false;
    const timer = setInterval(() => {
      api.backupTick(bookPath).then(
        () => {
          warned = false;
        },
        (failure) => {
          if (warned || useAppStore.getState().book?.path !== bookPath) return;
          warned = true;
          useAppStore.getState().showToast("自动备份没成功：" + errorText(failure));
        },
      );
    }, minutes * 60_000);
    return () => clearInterval(timer);
  }, [bookPath, enabled, minutes]);
  return null;
}
