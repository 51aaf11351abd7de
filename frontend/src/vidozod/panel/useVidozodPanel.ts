import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { canon, keyText, typedBinding, typedKey } from "../../shell/keys";
import type { SpendContext } from "../../shell/CostButton";
import { usePanelTour } from "../../shell/TourLayer";
import { useAppStore } from "../../store/appStore";
import { resolveShortcuts, shownAccelerator, type Overrides } from "../../pages/settings/shortcuts";
import { openChapterId } from "../tools/location";
import {
  CHAPTER_EDITOR,
  MODAL,
  STICK_PX,
  messageConsent,
  messageQuote,
  providerOf,
  readExpanded,
  selectionToSend,
  undoPhrase,
  writeExpanded,
  type CapturedSelection,
} from "./panelModel";
import { usePanelAgent } from "./usePanelAgent";
import { usePanelDrag } from "./usePanelDrag";

const store = () => useAppStore.getState();
const nextFrame = (step: () => void) => (typeof requestAnimationFrame === "function" ? requestAnimationFrame(() => step()) : setTimeout(step, 0));

/** The chapter editor's selection, or null when the selection starts anywhere else. */
function editorSelection(): CapturedSelection | null {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return null;
  const startNode = selection.getRangeAt(0).startContainer;
  const element = startNode instanceof Element ? startNode : startNode.parentElement;
  if (!element?.closest(CHAPTER_EDITOR)) return null;
  return { text: selection.toString(), draftRevision: store().draftRevision, chapterId: openChapterId() };
}

export function useToggleShortcut(toggle: () => void) {
  const binding = useAppStore((s) => resolveShortcuts((s.prefs?.shortcuts ?? {}) as Overrides).toggleVidozod);
  useEffect(() => {
    const wanted = canon(binding);
    const typedToo = typedBinding(wanted);
    const onKey = (e: KeyboardEvent) => {
      // Typing passes here with every key and builds no key text.
      if (typedKey(e) && !typedToo) return;
      const s = store();
      if (e.defaultPrevented || e.repeat || s.view === "shortcuts" || s.bookChanging) return;
      // The key first: every keystroke in the editor passes here, a dialog open rarely.
      if (keyText(e) !== wanted || document.querySelector(MODAL)) return;
      e.preventDefault();
      e.stopPropagation();
      toggle();
    };
    document.addEventListener("keydown", onKey, true);
    return () => document.removeEventListener("keydown", onKey, true);
  }, [binding, toggle]);
  return shownAccelerator(binding);
}

/**
 * The companion panel's state and steps: the book's agent, the expanded
 * state and where focus goes, the captured selection, sending with its
 * approval, undo phrases, clearing, dragging and keeping the thread at its end.
 */
export function useVidozodPanel(bookPath: string, bookRevision: number) {
  const { agent, snapshot } = usePanelAgent(bookPath, bookRevision);
  const provider = useAppStore((s) => providerOf(s.prefs));
  const draftTitle = useAppStore((s) => s.drafts.find((d) => d.id === s.draftId)?.title ?? "");
  const [expanded, setExpanded] = useState(readExpanded);
  const [message, setMessage] = useState("");
  const [confirmClear, setConfirmClear] = useState(false);
  const panel = useRef<HTMLElement>(null);
  const launcher = useRef<HTMLButtonElement>(null);
  const box = useRef<HTMLTextAreaElement>(null);
  const thread = useRef<HTMLDivElement>(null);
  const captured = useRef<CapturedSelection | null>(null);
  const before = useRef<Element | null>(null);
  const stick = useRef(true);
  const drag = usePanelDrag(panel);
  const tour = usePanelTour("vidozod", false);
  const { phase } = snapshot;
  const idle = phase === "idle";
  const busy = phase === "working" || phase === "confirm" || phase === "budget";

  const capture = useCallback(() => {
    if (panel.current?.contains(document.activeElement)) return;
    captured.current = editorSelection();
  }, []);

  const shown = useRef(expanded);
  const toggle = useCallback(() => {
    const now = !shown.current;
    shown.current = now;
    if (now) {
      capture();
      before.current = document.activeElement;
      stick.current = true;
    }
    writeExpanded(now);
    setExpanded(now);
    nextFrame(() => {
      if (now) (box.current && !box.current.disabled ? box.current : panel.current)?.focus();
      else if (before.current instanceof HTMLElement && before.current !== document.body && before.current.isConnected) before.current.focus();
      else launcher.current?.focus();
    });
  }, [capture]);

  const shortcut = useToggleShortcut(toggle);

  useEffect(() => {
    if (!expanded) return;
    void agent.loadHistory();
    void agent.followStored();
    // Another window of this book may have talked to vu meanwhile.
    const follow = () => void agent.followStored();
    window.addEventListener("focus", follow);
    return () => window.removeEventListener("focus", follow);
  }, [expanded, agent]);

  useLayoutEffect(() => {
    const node = thread.current;
    if (node && stick.current) node.scrollTop = node.scrollHeight;
  }, [expanded, snapshot.entries, snapshot.decision, phase, confirmClear]);

  const onThreadScroll = () => {
    const node = thread.current;
    if (node) stick.current = node.scrollHeight - node.scrollTop - node.clientHeight <= STICK_PX;
  };

  /** An undo phrase undoes at once, without asking or sending; answers whether the text was one. */
  const undoByPhrase = (text: string): boolean => {
    const phrase = undoPhrase(text);
    if (!phrase || !idle) return false;
    stick.current = true;
    setMessage("");
    void agent.undo(undefined, phrase.all);
    return true;
  };

  const send = async (text: string, fromBox: boolean, { approve }: Pick<SpendContext, "approve">) => {
    const trimmed = text.trim();
    if (agent.getSnapshot().phase !== "idle" || trimmed === "") return;
    stick.current = true;
    if (undoByPhrase(trimmed)) return;
    const asked = provider;
    const approved = await approve(messageQuote(asked), { consents: [messageConsent(asked)] });
    const prefs = store().prefs;
    if (!approved || prefs?.aiEnabled === false || providerOf(prefs) !== asked) return;
    if (fromBox) setMessage("");
    const selection = selectionToSend(captured.current, store().draftRevision, openChapterId());
    void agent.send(trimmed, asked, selection);
  };

  const clear = async () => {
    setConfirmClear(false);
    await agent.clear();
  };

  return {
    agent,
    snapshot,
    idle,
    busy,
    provider,
    draftTitle,
    expanded,
    toggle,
    shortcut,
    capture,
    message,
    setMessage,
    confirmClear,
    setConfirmClear,
    clear,
    send,
    undoByPhrase,
    openTour: tour.open,
    refs: { panel, launcher, box, thread },
    onThreadScroll,
    drag,
  };
}

export type PanelController = ReturnType<typeof useVidozodPanel>;
