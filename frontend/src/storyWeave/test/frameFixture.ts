// A real page shell in jsdom, bound to a stand-in host window: messages from
// the host are dispatched on the window with that window as their source.
import fs from "node:fs";
import path from "node:path";
import type { Document as WeaveDocument } from "../model/types";
import { createPage, type Page } from "../page/page";
import { Shell } from "../page/shell";
import { connectFrame } from "../protocol/frame";

export const SESSION = "session-1";
export const BOOK = "/books/雪夜.dirad";
export const DAY = 1440;

export function weave(): WeaveDocument {
  return {
    version: 1,
    tracks: [{ id: "track-a", title: "主线", color: 0, hidden: false }],
    facts: [
      { id: "fact-e1", title: "出城", track: "track-a", start: 0, end: DAY, startClock: false, endClock: false, note: "", beats: [] },
      { id: "fact-s1", parentId: "fact-e1", title: "城门", track: "track-a", start: 0, end: 60, startClock: true, endClock: true, note: "", beats: [] },
      {
        id: "fact-s2",
        parentId: "fact-e1",
        title: "长街",
        track: "track-a",
        start: 60,
        end: 120,
        startSecond: 30,
        startClock: true,
        endClock: true,
        note: "",
        beats: [],
      },
    ],
    parts: [
      {
        id: "part-1",
        title: "第一篇",
        chapters: 20,
        units: [],
        occurrences: [{ id: "occ-1", factId: "fact-e1", unitId: null, from: 0, span: 2, note: "", beats: [] }],
      },
    ],
  };
}

export interface Mounted {
  page: Page;
  shell: Shell;
  host: Window;
  hooks: Record<string, (...args: unknown[]) => unknown>;
  /** What the frame posted to the host, in order. */
  sent: Record<string, unknown>[];
  fromHost(data: unknown, options?: { origin?: string; source?: Window | null }): void;
  init(over?: Record<string, unknown>): void;
  changes(): Record<string, unknown>[];
}

export function mountFrame(options: { inFrame?: boolean; sessionId?: string | null } = {}): Mounted {
  const pageFile = fs.readFileSync(path.join(path.dirname(new URL(import.meta.url).pathname), "../../../story-weave/index.html"), "utf8");
  const body = /<body[^>]*>([\s\S]*)<\/body>/.exec(pageFile)![1];
  document.body.innerHTML = body;
  const frameElement = document.createElement("iframe");
  document.body.append(frameElement);
  const host = frameElement.contentWindow!;
  const sent: Record<string, unknown>[] = [];
  const origin = window.location.origin;
  host.postMessage = ((message: Record<string, unknown>) => {
    sent.push(message);
  }) as Window["postMessage"];
  const sessionId = options.sessionId === undefined ? SESSION : options.sessionId;
  const shell = new Shell(document, sessionId ?? "", (m) => host.postMessage(m, origin));
  const page = createPage(shell, document);
  const win = {
    document,
    parent: options.inFrame === false ? null : host,
    location: { origin },
    addEventListener: (type: string, listener: EventListener) => window.addEventListener(type, listener),
  } as unknown as Window;
  connectFrame(win, page, sessionId);
  const fromHost: Mounted["fromHost"] = (data, o = {}) => {
    // A posted message arrives as a copy of what the host sent.
    window.dispatchEvent(
      new MessageEvent("message", { data: structuredClone(data), origin: o.origin ?? origin, source: o.source === undefined ? host : o.source }),
    );
  };
  return {
    page,
    shell,
    host,
    hooks: win as unknown as Mounted["hooks"],
    sent,
    fromHost,
    init: (over = {}) =>
      fromHost({
        type: "story-weave:init",
        state: weave(),
        revision: 3,
        clientVersion: 4,
        theme: "dark",
        look: "glass",
        shortcuts: { undo: "Ctrl+Z", redo: "Ctrl+Y" },
        rowPreference: "auto",
        planConfig: { enabled: true },
        inspirationEnabled: true,
        materialsEnabled: false,
        bookId: BOOK,
        sessionId: SESSION,
        ...over,
      }),
    changes: () => sent.filter((m) => m.type === "story-weave:change"),
  };
}

export const microtasks = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
