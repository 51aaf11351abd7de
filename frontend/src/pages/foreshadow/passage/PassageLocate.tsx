import type { MouseEvent } from "react";
import { api } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import type { AnchorView } from "../../../bridge/wireForeshadow";
import { useAppStore } from "../../../store/appStore";
import { openPage } from "../../../store/navigation";
import type { Page } from "../../../store/pages";
import type { PassageHost, PassageLocation, RepointRequest } from "./passageHost";
import { normalisedOffset } from "./passageText";
import "./passage.css";

export const LOCATE_MOVED = "正文位置已变化，重新读取伏笔后可以再次定位。";

const store = () => useAppStore.getState();

/** Ctrl-, Command- and middle clicks open the write page in a new tab. */
const wantsNewTab = (e: MouseEvent) => e.ctrlKey || e.metaKey || e.button === 1;

/** The chapter a passage that is not live is picked anew in; null when the draft has none. */
export function reselectChapter(anchor: AnchorView, host: Pick<PassageHost, "chapters" | "filteredChapterId">): number | null {
  if (!anchor.chapterDeleted) return anchor.chapterId;
  return anchor.reselectChapterId ?? host.filteredChapterId ?? host.chapters[0]?.id ?? null;
}

async function openWrite(host: PassageHost, chapter: { chapterId: number; start: number; end: number; revealForeshadow?: boolean }, newTab: boolean) {
  const page: Page = { view: "write", draftScope: host.draftId, chapter };
  const opened = await openPage(page, { newTab });
  // A write tab that was already open takes the place through the store; a new one has it in its entry.
  if (opened && !newTab) useAppStore.setState({ writeFocus: chapter });
  return opened;
}

/** "定位原文": the write page at the passage, when the stored text still holds it there. */
export async function locatePassageOf(anchor: AnchorView, host: PassageHost, location: PassageLocation, newTab: boolean): Promise<void> {
  try {
    await store().flushPending();
    if (!host.isCurrent()) return;
    const chapter = await api.getChapter(host.bookPath, anchor.chapterId);
    if (!host.isCurrent()) return;
    const stored = chapter.content;
    const fits = anchor.start >= 0 && anchor.start < anchor.end && anchor.end <= stored.length && stored.slice(anchor.start, anchor.end) === anchor.quote;
    if (!fits) {
      store().showToast(LOCATE_MOVED, { label: "重新读取", run: host.reload });
      return;
    }
    host.storeState(location);
    const start = normalisedOffset(stored, anchor.start);
    const end = normalisedOffset(stored, anchor.end);
    await openWrite(host, { chapterId: anchor.chapterId, start, end, revealForeshadow: true }, newTab);
  } catch (failure) {
    if (host.isCurrent()) store().showToast(errorText(failure));
  }
}

/** "重新选原文": the write page at the start of the chapter to pick in, with the repoint request set. */
export async function reselectPassageOf(anchor: AnchorView, host: PassageHost, location: PassageLocation, newTab: boolean): Promise<void> {
  const chapterId = reselectChapter(anchor, host);
  if (chapterId === null) {
    store().showToast(`请先恢复或新建一${host.unit}正文`);
    return;
  }
  try {
    host.storeState(location);
    const request: RepointRequest = { anchorId: anchor.id, session: host.session };
    if (await openWrite(host, { chapterId, start: 0, end: 0 }, newTab)) useAppStore.setState({ foreshadowRepoint: request });
  } catch (failure) {
    if (host.isCurrent()) store().showToast(errorText(failure));
  }
}

export interface PassageLocateProps {
  anchor: AnchorView;
  host: PassageHost;
  location: PassageLocation;
}

/** "定位原文" for a live passage, "重新选原文" for one that is not. */
export function PassageLocate({ anchor, host, location }: PassageLocateProps) {
  const run = (e: MouseEvent) => {
    if (e.button !== 0 && e.button !== 1) return;
    e.preventDefault();
    const newTab = wantsNewTab(e);
    if (anchor.live) void locatePassageOf(anchor, host, location, newTab);
    else void reselectPassageOf(anchor, host, location, newTab);
  };
  if (anchor.live) {
    return (
      <button type="button" className="passage-locate" onClick={run} onAuxClick={run}>
        定位原文
      </button>
    );
  }
  return (
    <button type="button" className="passage-locate" disabled={host.busy} onClick={run} onAuxClick={run}>
      重新选原文
    </button>
  );
}
