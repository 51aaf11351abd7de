import { inShell } from "../bridge/transport";
import { useAppStore } from "../store/appStore";
import { lazy, Suspense, type ComponentType } from "react";
import type { VidozodPanelProps } from "../vidozod/panel/VidozodPanel";
import { BackupTimer } from "./BackupTimer";
import { BookElsewhereBar } from "./BookElsewhereBar";
import { useOpenBookFollow } from "./bookElsewhere";
import { useLoreFollow } from "./loreFollow";
import { BookRail } from "./Rail";
import { TabHost } from "./TabHost";
import { TabStrip } from "./TabStrip";
import "./bookShell.css";

// Dialogs opened only on the author's asking: their code comes then.
const FinishDialog = lazy(() => import("../pages/home/FinishDialog").then((m) => ({ default: m.FinishDialog })));
const DraftDialogHost = lazy(() => import("../drafts/DraftDialogs").then((m) => ({ default: m.DraftDialogHost })));

function DraftDialogs() {
  const open = useAppStore((s) => s.draftDialog !== null);
  return open ? (
    <Suspense fallback={null}>
      <DraftDialogHost />
    </Suspense>
  ) : null;
}

/**
 * Everything shown while a book is open; rebuilt for each new book revision.
 * The companion panel is given once its code has come, after the first frame.
 */
export function BookShell({ VidozodPanel }: { VidozodPanel?: ComponentType<VidozodPanelProps> }) {
  const path = useAppStore((s) => s.book?.path ?? "");
  const finishOpen = useAppStore((s) => s.finishOpen);
  const bookRevision = useAppStore((s) => s.bookRevision);
  const aiOn = useAppStore((s) => s.prefs?.aiEnabled !== false);
  useOpenBookFollow();
  useLoreFollow();
  return (
    <div className="book-shell">
      <BookRail />
      <main className="book-main">
        <BookElsewhereBar />
        <TabStrip />
        <TabHost />
      </main>
      <DraftDialogs />
      <BackupTimer key={path} bookPath={path} />
      {path && aiOn && VidozodPanel && <VidozodPanel bookPath={path} bookRevision={bookRevision} />}
      {finishOpen && (
        <Suspense fallback={null}>
          <FinishDialog key={path} bookPath={path} desktop={inShell()} />
        </Suspense>
      )}
    </div>
  );
}
