// The relations page mounted for a test: a read of three written chapters
// with 林远 and 苏晚 planned as a pair, an idle scan, and the page rendered
// inside the key gate against a fake shell.
import { act } from "react";
import type { Root } from "react-dom/client";
import type { RelationsRead } from "../../../bridge/wireRelations";
import { AiKeyGate } from "../../../shell/AiKeyGate";
import { initialAppState, useAppStore } from "../../../store/appStore";
import { attachRoot, detachRoot } from "../../../test/domRoot";
import { installFakeIpc, settle, type FakeIpc, type Handler } from "../../../test/fakeIpc";
import { openFixtureBook } from "../../../test/storeFixture";
import { chapter, columnsRead, evidenceRead, mapRead, otherPairsRead, titlesRead } from "../relationFixture";
import { RelationSpace } from "../RelationSpace";
import { keptFactions } from "../map/factions";
import { forgetRead } from "../space/readCache";
import { clearPlanDrafts } from "./planDrafts";

export const lin = { key: "person:1", entityId: 1, name: "林远" };
export const su = { key: "person:2", entityId: 2, name: "苏晚" };
export const baseRead: RelationsRead = {
  chapters: [1, 2, 3].map((id) => chapter(id, id)),
  cutoffChapterId: null,
  latestChapterId: 3,
  lastWrittenOrdinal: 3,
  people: [lin, su],
  pairs: [],
  plannedPairs: [{ key: "pair:8", a: lin, b: su }],
  pending: [],
  undated: [],
};
const idle = { state: "idle", done: 0, total: 0, costFen: 0, error: null, autoWritten: 0, conflicts: 0, undoAvailable: false };

/** A fresh window with the fixture book open on the relations view, and no plan drafts or read kept. */
export function freshRelationsWindow() {
  forgetRead();
  keptFactions.forget();
  useAppStore.setState(initialAppState, true);
  openFixtureBook();
  useAppStore.setState({ view: "relations" });
  clearPlanDrafts();
}

let root: Root | null = null;
let container: HTMLElement;

/** Renders the page at `page` with the read and the given command handlers over the idle defaults; a `relations_read` handler answers the whole read, of which the page's map and evidence reads are made. */
export async function mountRelations(read: RelationsRead, page: object, handlers: Record<string, Handler> = {}): Promise<FakeIpc> {
  const { relations_read: whole = () => read, ...others } = handlers;
  const ipc = installFakeIpc({
    relations_read_columns: async (args) => columnsRead((await whole(args)) as RelationsRead),
    relations_read_map: async (args) => mapRead((await whole(args)) as RelationsRead),
    relations_read_evidence: async (args) => evidenceRead((await whole(args)) as RelationsRead, args as { pairKey?: string }),
    relations_read_pairs: async (args) => otherPairsRead((await whole(args)) as RelationsRead, args as { offset?: number; limit?: number }),
    relations_read_titles: async (args) => titlesRead((await whole(args)) as RelationsRead, args as { fromOrdinal: number; toOrdinal: number }),
    relations_scan_status: () => idle,
    relations_plan_list: () => [],
    ...others,
  });
  ({ container, root } = attachRoot());
  await showRelationsAt(page);
  return ipc;
}

/** Renders the mounted page again at `page`, as the shell does once its location moves (the slider, a link). */
export async function showRelationsAt(page: object) {
  await act(async () => {
    root!.render(
      <AiKeyGate checkAtStart={false}>
        <RelationSpace page={{ view: "relations", ...page }} tabId="tab-r" />
      </AiKeyGate>,
    );
    await settle(30);
  });
}

export function unmountRelations() {
  if (root) detachRoot(root, container);
  root = null;
}

export const text = () => document.body.textContent ?? "";
export const button = (label: string) => [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === label);
export const click = async (label: string) =>
  act(async () => {
    button(label)!.click();
    await settle(30);
  });
