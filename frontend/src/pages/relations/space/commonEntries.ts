import { type RelationsRead } from "../../../bridge/wireRelations";
import { hasRecords } from "../relationModel";
import type { Space } from "./useRelationSpace";

/** Shared by both faces' menus: the scan picker, the review of set-aside evidence, the page's help. */
export function commonEntriesOf({ script, aiOn, running, scanBusy, setOverlay, tour }: Space, read: RelationsRead): ([string, () => void] | false)[] {
  return [
    !script && aiOn && !running && read.chapters.length > 0 && scanBusy === null && ["选择整理章节", () => setOverlay({ kind: "scan" })],
    hasRecords(read) && ["核对记录与可选线索", () => setOverlay({ kind: "queue" })],
    ["这一页怎么用", () => tour.open()],
  ];
}
