import { savePrefsPatch } from "../settings/savePrefs";
import { InspirationSection } from "../settings/OtherSections";
import { Dialog } from "../../shell/Dialog";
import { useAppStore } from "../../store/appStore";

/** "灵感设置": the library's settings section, as the settings page shows it, and "完成". */
export function InspirationSettings({ onPurged, onClose }: { onPurged: () => void; onClose: () => void }) {
  const prefs = useAppStore((s) => s.prefs);
  return (
    <Dialog label="灵感设置" className="insp-settings-dialog" onCancel={onClose}>
      <InspirationSection prefs={prefs} send={(patch) => void savePrefsPatch(patch)} onPurged={onPurged} />
      <div className="insp-dialog-actions">
        <button type="button" className="primary" onClick={onClose}>
          完成
        </button>
      </div>
    </Dialog>
  );
}
