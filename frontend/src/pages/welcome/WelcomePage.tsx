import { useEffect, useRef, useState, type FormEvent } from "react";
import { api, errorText, inShell, pickExistingBook, pickNewBookPath } from "../../bridge";
import type { BookSummary, RecentBook } from "../../bridge/wire";
import { useAppStore } from "../../store/appStore";
import { usePanelTour } from "../../shell/TourLayer";
import { openManuscript, pickManuscriptFile } from "../import/startImport";
import "./welcome.css";

type Kind = "dirad" | "script";

const NO_RECENT: RecentBook[] = [];

const DOORS: { kind: Kind; label: string; description: string }[] = [
  { kind: "dirad", label: "写小说", description: "分卷分章，从第一句开始" },
  { kind: "script", label: "写剧本", description: "分集分场，从第一场开始" },
];

/** The home without a book: create, open or import one. */
export function WelcomePage() {
  const recent = useAppStore((s) => s.prefs?.recent) ?? NO_RECENT;
  const [kind, setKind] = useState<Kind | null>(null);
  const [lastKind, setLastKind] = useState<Kind>("dirad");
  const [title, setTitle] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [dragging, setDragging] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const doors = useRef<Record<Kind, HTMLButtonElement | null>>({ dirad: null, script: null });
  const tour = usePanelTour("welcome", true);

  // Every book opened since the settings were read went to the top of the recent list
  // in the back end; read the list again each time this page is shown.
  useEffect(() => {
    if (!inShell()) return;
    let shown = true;
    api.getPrefs().then(
      (fresh) => {
        const s = useAppStore.getState();
        if (shown && fresh) s.setPrefs({ ...(s.prefs ?? fresh), recent: fresh.recent ?? [] });
      },
      () => {},
    );
    return () => {
      shown = false;
    };
  }, []);

  useEffect(() => {
    if (kind) field.current?.focus();
    else doors.current[lastKind]?.focus();
  }, [kind, lastKind]);

  /** One action at a time; a failure lands in the alert line. */
  const act = async (work: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await work();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const installBook = (book: BookSummary | null) => {
    if (book) useAppStore.getState().setBook(book);
  };

  const chooseDoor = (chosen: Kind) => {
    setKind(chosen);
    setLastKind(chosen);
    setError(null);
    api.updatePrefs({ lastNewKind: chosen }).then(
      (prefs) => prefs && useAppStore.getState().setPrefs(prefs),
      () => {},
    );
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!kind) return;
    const trimmed = title.trim();
    if (!trimmed) {
      setError(kind === "script" ? "先给剧本起个名字" : "先给书起个名字");
      field.current?.focus();
      return;
    }
    void act(async () => {
      const path = await pickNewBookPath(trimmed);
      if (!path) return;
      installBook(await api.createBook(path, trimmed, kind === "script" ? "script" : undefined));
    });
  };

  const openRecent = (entry: RecentBook) =>
    act(async () => {
      try {
        installBook(await api.openBook(entry.path));
      } catch (failure) {
        if (errorText(failure).startsWith("找不到这个文件")) {
          const prefs = await api.forgetRecent(entry.path).catch(() => null);
          if (prefs) useAppStore.getState().setPrefs(prefs);
        }
        throw failure;
      }
    });

  const openExisting = () =>
    act(async () => {
      const path = await pickExistingBook();
      if (path) installBook(await api.openBook(path));
    });

  const importFile = (file: File | null) =>
    act(async () => {
      if (file) await openManuscript(file);
    });

  return (
    <main
      className="welcome"
      onDragOver={(e) => {
        if (busy) return;
        e.preventDefault();
        setDragging(true);
      }}
      onDragLeave={(e) => {
        if (e.currentTarget === e.target) setDragging(false);
      }}
      onDrop={(e) => {
        e.preventDefault();
        setDragging(false);
        if (!busy) void importFile(e.dataTransfer.files[0] ?? null);
      }}
    >
      <header className="welcome-head">
        <h1 className="studio-name">砚川</h1>
        {!busy && !error && (
          <button type="button" className="help-button" aria-label="本页说明" title="本页说明" onClick={(e) => tour.open(e)}>
            ?
          </button>
        )}
      </header>
      <section className="welcome-new" data-tour-id="welcome.new" aria-label="新作品">
        {kind === null ? (
          <div className="welcome-doors">
            {DOORS.map((door) => (
              <button
                key={door.kind}
                type="button"
                className="welcome-door"
                ref={(el) => void (doors.current[door.kind] = el)}
                disabled={busy}
                onClick={() => chooseDoor(door.kind)}
              >
                <strong>{door.label}</strong>
                <span>{door.description}</span>
              </button>
            ))}
          </div>
        ) : (
          <form className="welcome-form" onSubmit={submit}>
            <h2>{DOORS.find((d) => d.kind === kind)!.label}</h2>
            <button type="button" className="link-button" disabled={busy} onClick={() => setKind(null)}>
              ← 换一个
            </button>
            <label>
              <span>{kind === "script" ? "剧名" : "书名"}</span>
              <input
                ref={field}
                value={title}
                maxLength={60}
                placeholder={kind === "script" ? "剧名" : "书名"}
                disabled={busy}
                onChange={(e) => setTitle(e.target.value)}
              />
            </label>
            <button type="submit" className="button button-primary" disabled={busy}>
              开始写
            </button>
          </form>
        )}
      </section>
      <button
        type="button"
        className="welcome-door welcome-import"
        data-tour-id="welcome.import"
        disabled={busy}
        onClick={() => void pickManuscriptFile().then(importFile)}
      >
        <strong>导入旧稿</strong>
        <span>{dragging ? "松开就开始导入" : "Word、TXT、Markdown 拖进来，自动分章"}</span>
      </button>
      <section className="welcome-recent" aria-label="最近作品">
        {recent.length > 0 && (
          <div data-tour-id="welcome.recent">
            <h2>最近作品</h2>
            <ul>
              {recent.map((entry) => (
                <li key={entry.path}>
                  <button type="button" title={entry.path} disabled={busy} onClick={() => void openRecent(entry)}>
                    {"《" + entry.title + "》"}
                  </button>
                </li>
              ))}
            </ul>
          </div>
        )}
        <button type="button" disabled={busy} onClick={() => void openExisting()}>
          打开已有的书…
        </button>
      </section>
      {error && (
        <p className="welcome-error" role="alert">
          {error}
        </p>
      )}
    </main>
  );
}
