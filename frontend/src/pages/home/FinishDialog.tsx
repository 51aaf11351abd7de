import { useEffect, useRef, useState } from "react";
import { errorText } from "../../bridge/errors";
import { requestQuit } from "../../app/mainClose";
import { Dialog } from "../../shell/Dialog";
import { useAppStore } from "../../store/appStore";
import { openPage } from "../../store/navigation";
import { homeApi, type WritingSummary } from "../../bridge/wireHome";
import { formatNumber } from "./homeModel";
import "./finish.css";

const DAY_NAMES = ["一", "二", "三", "四", "五", "六", "日"];
export const NOTE_LIMIT = 200;

export interface FinishDialogProps {
  bookPath: string;
  /** False in the browser demonstration, where there is no window to close. */
  desktop: boolean;
}

/** "收工小结": today's and this week's words, the streak and a line for tomorrow. */
export function FinishDialog({ bookPath, desktop }: FinishDialogProps) {
  const [summary, setSummary] = useState<WritingSummary | null>(null);
  const [field, setField] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [reload, setReload] = useState(0);
  const onWritePage = useAppStore((s) => s.view === "write");
  const stored = useRef("");
  const latest = useRef("");
  const saving = useRef<Promise<void> | null>(null);
  const acting = useRef(false);
  const noteField = useRef<HTMLInputElement>(null);

  useEffect(() => {
    let live = true;
    homeApi.writingSummary(bookPath).then(
      (answer) => {
        if (!live) return;
        stored.current = answer.note;
        latest.current = answer.note;
        setField(answer.note);
        setSummary(answer);
        setError(null);
      },
      (failure) => {
        if (live) setError(errorText(failure));
      },
    );
    return () => {
      live = false;
    };
  }, [bookPath, reload]);

  // The note field appears only once the numbers are in; the focus follows it there.
  const loaded = summary !== null;
  useEffect(() => {
    const node = noteField.current;
    const dialog = node?.closest('[role="dialog"]');
    const now = document.activeElement;
    if (loaded && node && dialog && (now === dialog || (dialog.contains(now) && now?.tagName === "BUTTON"))) node.focus();
  }, [loaded]);

  const saveStep = async (): Promise<void> => {
    while (saving.current) await saving.current.catch(() => {});
    const text = latest.current;
    if (text === stored.current) return;
    const revision = useAppStore.getState().bookRevision;
    const run = (async () => {
      const answer = await homeApi.saveTomorrowNote(bookPath, text);
      stored.current = answer;
      if (latest.current === text) latest.current = answer;
      if (useAppStore.getState().bookRevision === revision) useAppStore.setState({ homeNote: answer });
    })();
    saving.current = run;
    try {
      await run;
    } finally {
      if (saving.current === run) saving.current = null;
    }
  };
  const saveRef = useRef(saveStep);
  saveRef.current = saveStep;

  // While open, the window's flush also writes the note.
  useEffect(() => {
    const previous = useAppStore.getState().flushPending;
    const mine = async () => {
      await previous();
      await saveRef.current();
    };
    useAppStore.getState().setFlushPending(mine);
    return () => {
      if (useAppStore.getState().flushPending === mine) useAppStore.getState().setFlushPending(previous);
    };
  }, []);

  const close = () => useAppStore.setState({ finishOpen: false });

  const act = async (action: () => Promise<void>) => {
    if (acting.current) return;
    acting.current = true;
    setBusy(true);
    try {
      await action();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      acting.current = false;
      setBusy(false);
    }
  };

  const stay = () =>
    act(async () => {
      await saveStep();
      close();
    });
  const quit = () =>
    act(async () => {
      if (!desktop) {
        await saveStep();
        close();
        return;
      }
      await useAppStore.getState().flushPending();
      await requestQuit();
    });
  const home = () => {
    if (!onWritePage) return stay();
    return act(async () => {
      await saveStep();
      if (await openPage({ view: "home" })) close();
    });
  };

  const week = summary?.weekdays ?? [];
  const top = Math.max(1, ...week);
  return (
    <Dialog label="收工小结" className="finish-dialog" onCancel={() => void stay()} onOutside={() => void stay()}>
      <h2>收工小结</h2>
      {!summary && !error && <p role="status">正在读取字数…</p>}
      {error && (
        <p className="finish-error" role="alert">
          {error}
          {!summary && (
            <button
              type="button"
              className="link"
              onClick={() => {
                setError(null);
                setReload((n) => n + 1);
              }}
            >
              重试
            </button>
          )}
        </p>
      )}
      {summary && (
        <div className="finish-body">
          <div className="finish-paper">
            <p className="finish-today">
              今天写了<b>{formatNumber(summary.today)}</b>字
            </p>
            <label className="finish-note">
              给明天留一句话
              <input
                ref={noteField}
                type="text"
                maxLength={NOTE_LIMIT}
                value={field}
                disabled={busy}
                data-autofocus
                onChange={(e) => {
                  latest.current = e.target.value;
                  setField(e.target.value);
                }}
              />
            </label>
          </div>
          <section className="finish-week" aria-label="本周字数">
            <h3>本周 {formatNumber(summary.week)} 字</h3>
            <p>
              连续写了 <b>{formatNumber(summary.streak)}</b> 天
            </p>
            <ol>
              {DAY_NAMES.map((day, k) => {
                const words = week[k] ?? 0;
                return (
                  <li key={day} aria-current={k === summary.weekday ? "date" : undefined}>
                    <span className="finish-day">周{day}</span>
                    <span className="finish-bar">
                      <span style={{ width: `${(words / top) * 100}%` }} />
                    </span>
                    <span className="finish-words">{words === 0 ? "—" : formatNumber(words)}</span>
                  </li>
                );
              })}
            </ol>
          </section>
        </div>
      )}
      <div className="finish-actions">
        <button type="button" className="primary" disabled={busy} onClick={() => void quit()}>
          关掉软件
        </button>
        {onWritePage && (
          <button type="button" disabled={busy} onClick={() => void stay()}>
            再写一会儿
          </button>
        )}
        <button type="button" disabled={busy} onClick={() => void home()}>
          回首页
        </button>
      </div>
    </Dialog>
  );
}
