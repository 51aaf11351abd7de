import { useEffect, useState } from "react";
import { errorText, invoke, subscribe } from "../../bridge";
import { INSPIRATION_CHANGED, inspirationLibrary } from "../../bridge/wireInspiration";
import { useAppStore } from "../../store/appStore";

const store = () => useAppStore.getState();

const mebibytes = (bytes: number) => (bytes / 1048576).toFixed(1) + " MB";

/** Where the library lives, how much it takes, and emptying the trash (asked twice). */
export function StorageSection({ onPurged }: { onPurged: () => void }) {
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

/** The autostart's failure as the orb's status reports it, kept up to date by its event. */
export function AutostartAlert() {
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    const take = (status: unknown) => {
      const text = (status as { autostartError?: unknown } | null)?.autostartError;
      if (live) setError(typeof text === "string" && text ? text : null);
    };
    invoke("orb_status").then(take, () => undefined);
    const stop = subscribe("inspiration-status", take);
    return () => {
      live = false;
      stop();
    };
  }, []);
  return error ? (
    <p className="settings-alert" role="alert">
      {error}
    </p>
  ) : null;
}
