import { useEffect, useState } from "react";
import { errorText, subscribe } from "../../bridge";
import { INSPIRATION_CHANGED, inspirationLibrary } from "../../bridge/wireInspiration";
import { Dialog } from "../../shell/Dialog";
import { useAppStore } from "../../store/appStore";

const store = () => useAppStore.getState();

const mebibytes = (bytes: number) => (bytes / 1048576).toFixed(1) + " MB";

/** Where the library lives, how much it takes, and emptying the trash (asked twice). */
function StorageSection({ onPurged }: { onPurged: () => void }) {
  const [location, setLocation] = useState<[string, number] | null>(null);
  const [asking, setAsking] = useState(false);
  const [reads, setReads] = useState(0);
  useEffect(() => {
    const stop = subscribe(INSPIRATION_CHANGED, () => setReads((n) => n + 1));
    return () => stop();
  }, []);
  useEffect(() => {
    let live = true;
    inspirationLibrary.location().then(
      (answer) => live && setLocation(answer),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [reads]);
  const purge = async () => {
    setAsking(false);
    try {
      await inspirationLibrary.purge();
      setReads((n) => n + 1);
      onPurged();
      store().showToast("已清空灵感回收站");
    } catch (failure) {
      store().showToast(errorText(failure));
    }
  };
  return (
    <section className="insp-storage" aria-label="灵感库存储">
      {location && (
        <p>
          灵感库保存在本机 · {mebibytes(location[1])}
          <br />
          <span className="insp-folder">{location[0]}</span>
        </p>
      )}
      {asking ? (
        <span>
          <button type="button" className="danger" onClick={() => void purge()}>
            确认永久清空
          </button>
          <button type="button" className="link" onClick={() => setAsking(false)}>
            取消
          </button>
        </span>
      ) : (
        <button type="button" onClick={() => setAsking(true)}>
          清空回收站
        </button>
      )}
    </section>
  );
}

export function InspirationSettings({ onPurged, onClose }: { onPurged: () => void; onClose: () => void }) {
  return (
    <Dialog label="灵感设置" className="insp-settings-dialog" onCancel={onClose}>
      <h2>灵感</h2>
      <StorageSection onPurged={onPurged} />
      <div className="insp-dialog-actions">
        <button type="button" className="primary" onClick={onClose}>
          完成
        </button>
      </div>
    </Dialog>
  );
}
