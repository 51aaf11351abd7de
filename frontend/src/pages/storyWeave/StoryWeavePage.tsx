import { useEffect, useState } from "react";
import { api, errorText } from "../../bridge";
import type { WeaveRead } from "../../bridge/wireStoryWeave";
import { useAppStore } from "../../store/appStore";
import type { Page } from "../../store/pages";
import type { Document } from "../../storyWeave/model/types";
import { dropArchive } from "./historyArchive";
import { MigrationScreen } from "./MigrationScreen";
import { StoryWeaveEditor } from "./StoryWeaveEditor";
import "./storyWeave.css";

const store = () => useAppStore.getState();

interface Held {
  scope: string;
  record: WeaveRead<Document>;
  /** Raised by every reset of the editor: a new session and a new frame. */
  generation: number;
}

function StoryWeaveRoot({ bookPath, bookRevision, draftId, screenplay }: { bookPath: string; bookRevision: number; draftId: number; screenplay: boolean }) {
  const scope = JSON.stringify([bookPath, bookRevision, draftId]);
  const [held, setHeld] = useState<Held | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  const record = held?.scope === scope ? held.record : null;

  const isCurrent = () => {
    const s = store();
    return s.book?.path === bookPath && s.bookRevision === bookRevision && s.view === "storyWeave" && !s.manuscript;
  };

  useEffect(() => {
    if (record || failure) return;
    let gone = false;
    api.storyWeaveRead<Document>(bookPath, screenplay ? { includeAnchors: true, includeScript: true } : {}).then(
      (read) => {
        if (gone || !isCurrent()) return;
        if (read.script?.sourceWarning) store().showToast(read.script.sourceWarning);
        setHeld((before) => ({ scope, record: read, generation: (before?.generation ?? 0) + 1 }));
      },
      (problem: unknown) => {
        if (!gone && isCurrent()) setFailure("故事脉络没能打开。 " + errorText(problem));
      },
    );
    return () => {
      gone = true;
    };
    // isCurrent reads the store when the answer comes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scope, record, failure, attempt]);

  const reread = () => {
    setHeld(null);
    setFailure(null);
    setAttempt((n) => n + 1);
  };

  if (failure)
    return (
      <div className="weave-host weave-placeholder">
        <p role="alert">{failure}</p>
        <button type="button" onClick={reread}>
          重新读取
        </button>
      </div>
    );
  if (!record || !held) return <p className="tab-wait">正在打开故事脉络…</p>;
  if (record.movedScenes)
    return (
      <MigrationScreen
        bookPath={bookPath}
        record={record}
        isCurrent={isCurrent}
        onReread={reread}
        onSaved={(revision) => {
          dropArchive();
          setHeld({ scope, record: { ...record, movedScenes: 0, revision }, generation: held.generation + 1 });
        }}
      />
    );
  return (
    <StoryWeaveEditor
      key={held.generation}
      bookPath={bookPath}
      bookRevision={bookRevision}
      draftId={draftId}
      initial={record}
      resetEditor={(next) => {
        dropArchive();
        setHeld({ scope, record: next, generation: held.generation + 1 });
      }}
    />
  );
}

/** "故事脉络": the weave of the current draft, edited in its own frame. A draft switch mounts it anew. */
export function StoryWeavePage({ page }: { page: Page; tabId: string }) {
  const bookPath = useAppStore((s) => s.book?.path ?? "");
  const bookRevision = useAppStore((s) => s.bookRevision);
  const draftId = useAppStore((s) => page.draftScope ?? s.draftId);
  const screenplay = useAppStore((s) => s.drafts.find((d) => d.id === draftId)?.kind === "script");
  if (!bookPath) return null;
  return <StoryWeaveRoot key={draftId} bookPath={bookPath} bookRevision={bookRevision} draftId={draftId} screenplay={screenplay} />;
}
