import { inShell } from "../bridge/transport";
import { FinishDialog } from "../pages/home/FinishDialog";
import { useAppStore } from "../store/appStore";
import type { ComponentType } from "react";
import type { VidozodPanelProps } from "../vidozod/panel/VidozodPanel";
import { DraftDialogHost } from "../drafts/DraftDialogs";
import { BackupTimer } from "./BackupTimer";
import { BookElsewhereBar } from "./BookElsewhereBar";
import { useOpenBookFollow } from "./bookElsewhere";
import { useLoreFollow } from "./loreFollow";
import { BookRail } from "./Rail";
import { TabHost } from "./TabHost";
import { TabStrip } from "./TabStrip";
import "./bookShell.css";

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
      <DraftDialogHost />
      <BackupTimer key={path} bookPath={path} />
      {path && aiOn && VidozodPanel && <VidozodPanel bookPath={path} bookRevision={bookRevision} />}
      {finishOpen && <FinishDialog key={path} bookPath={path} desktop={inShell()} />}
    </div>
  );
}
