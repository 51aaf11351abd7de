import { savePrefsPatch } from "../settings/savePrefs";
import { InspirationSection } from "../settings/OtherSections";
import { SHORTCUT_ACTIONS } from "../settings/shortcuts";
import { ShortcutRows } from "../settings/ShortcutsPage";
import { Dialog } from "../../shell/Dialog";
import { useAppStore } from "../../store/appStore";

/** "灵感设置": the library's settings section as the settings page shows it, its global shortcuts, and "完成". */
const LIBRARY_SHORTCUTS = SHORTCUT_ACTIONS.filter((a) => a.module === "inspiration");

export function InspirationSettings({ shortcut, onPurged, onClose }: { shortcut?: string; onPurged: () => void; onClose: () => void }) {
  const prefs = useAppStore((s) => s.prefs);
  return (
    <Dialog label="灵感设置" className="insp-settings-dialog" onCancel={onClose}>
      <InspirationSection prefs={prefs} send={(patch) => void savePrefsPatch(patch)} onPurged={onPurged} />
      <ShortcutRows actions={LIBRARY_SHORTCUTS} focus={shortcut} />
      <div className="insp-dialog-actions">
        <button type="button" className="primary" onClick={onClose}>
          完成
        </button>
      </div>
    </Dialog>
  );
}
