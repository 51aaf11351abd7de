import { useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { subscribe } from "../../../bridge";
import { CONTINUE_DELTA, CONTINUE_RECOVERY, continueApi, type ContinueDelta, type ContinueRecoveryEvent } from "../../../bridge/wireContinue";
import type { FrameNote } from "../../../bridge/wireFrames";
import { api } from "../../../bridge/api";
import { requestPermit, useOptionalAiKeyGate } from "../../../shell/AiKeyGate";
import { useCostApproval, type Quote } from "../../../shell/CostApproval";
import { isModuleOn, useAppStore } from "../../../store/appStore";
import { openPage } from "../../../store/navigation";
import type { ChapterSession } from "../chapterSession";
import { stageBase } from "../chapterSessionState";
import type { ChapterEditorHandle } from "../editor/ChapterEditor";
import type { CardSlot } from "../editor/cardSlot";
import { deriveFrames, slotStates } from "../frames/frameModel";
import type { FrameNotesStore } from "../frames/frameNotesStore";
import { chosenEra, eraStorageKey } from "../../world/board";
import type { WorldDocument } from "../../world/model/document";
import { readEra } from "../../world/page/pageState";
import { carryStages } from "../stage/stageText";
import type { ChapterStage } from "../stage/stageTypes";
import { CandidateCard, RecoveryChip } from "./CandidateCard";
import type { ContinueHost } from "./continueHost";
import { measureEditorRows } from "../frames/editorMeasure";
import { useFollowCard } from "./followCard";
import { ContinuePanelController } from "./panelController";
import { spotOf, type ContinueLink } from "./continueLink";

const APPROXIMATE: Quote = { minFen: 1, maxFen: 6, approximate: true };

function stagesOn(session: ChapterSession): ChapterStage[] {
  const { stage, liveText } = session.getState();
  const base = stageBase(stage);
  return (base && carryStages(base.content, liveText, base.stages)) ?? [];
}

function frameList(session: ChapterSession, notes: FrameNotesStore): FrameNote[] {
  const stages = stagesOn(session);
  const text = session.getState().liveText;
  const state = notes.getState();
  const frames = deriveFrames(stages, state.notes, slotStates(state.slots, stages, text));
  return [...frames.stageFrames, ...frames.planned];
}

interface PanelInputs {
  session: ChapterSession;
  bookPath: string;
  chapterId: number | null;
  epoch: number;
  editor: RefObject<ChapterEditorHandle | null>;
  frameNotes: FrameNotesStore;
}

/** The era the world board shows for the book: the remembered one while the board has it, else its last. */
export function worldEraOf(world: unknown, remembered: string | null): string | null {
  const eras = (world as { eras?: unknown } | null | undefined)?.eras;
  if (!Array.isArray(eras) || !eras.every((e) => typeof (e as { id?: unknown })?.id === "string")) return null;
  return chosenEra(world as WorldDocument, remembered);
}

function useHost({ session, bookPath, editor, frameNotes }: PanelInputs, approveAt: ReturnType<typeof useCostApproval>["approveAt"]): ContinueHost {
  const gate = useOptionalAiKeyGate();
  const live = useRef({ gate, approveAt, bookPath });
  live.current = { gate, approveAt, bookPath };
  return useMemo<ContinueHost>(() => {
    const store = () => useAppStore.getState();
    const note = (frameId: string) => frameList(session, frameNotes).find((f) => f.frameId === frameId) ?? null;
    return {
      api: continueApi,
      listen: (onDelta) => {
        const sub = subscribe<ContinueDelta>(CONTINUE_DELTA, onDelta);
        return { stop: sub, listening: sub.listening };
      },
      approve: (quote, consent, signal) => {
        const anchor = document.querySelector<HTMLElement>(".continue-card, .frame-note-panel") ?? document.body;
        return live.current.approveAt(anchor, quote, { signal, consents: [consent] });
      },
      permit: async (activity, signal) => {
        const g = live.current.gate;
        if (!g) return "unconfigured";
        return requestPermit(g.request, live.current.bookPath, signal, activity);
      },
      provider: () => (store().prefs?.aiProvider === "openai" ? "openai" : "deepseek"),
      canRun: () => isModuleOn(store().prefs, "structure") && store().prefs?.aiEnabled !== false && !store().bookChanging,
      flush: async () => {
        await store().flushPending();
        await frameNotes.flush();
      },
      text: () => (editor.current ? session.openText() : null),
      stages: () => stagesOn(session),
      cursor: () => editor.current?.cursorOffset() ?? 0,
      measure: measureEditorRows,
      frame: (frameId) => {
        const found = note(frameId);
        return found && spotOf(found);
      },
      worldEra: async () => {
        if (!isModuleOn(store().prefs, "world")) return null;
        const path = live.current.bookPath;
        const read = await api.worldRead(path).catch(() => null);
        return worldEraOf(read?.world, readEra(eraStorageKey(path, store().draftId)));
      },
      direction: () => {
        const slots = frameNotes.getState().slots;
        const done = slotStates(slots, stagesOn(session), session.getState().liveText).filter((s) => s.done);
        return { occurrenceId: slots?.tellingId ?? null, onlySelected: slots?.selected === true, completed: done.flatMap((s) => JSON.parse(s.key).slice(1)) };
      },
      saveTarget: (frame, { targetChars, reserveRows }) => {
        const found = note(frame.frameId);
        if (found && (found.targetChars !== targetChars || found.reserveRows !== reserveRows)) frameNotes.save(found, { targetChars, reserveRows });
      },
      openNote: (frame) => frameNotes.setOpenFrame(frame.frameId),
      setNote: (frame, text) => {
        const found = note(frame.frameId);
        if (found) frameNotes.save(found, { noteText: text });
      },
      activateFrame: (frameId) => {
        if (frameNotes.getState().openFrameId !== null) frameNotes.setOpenFrame(frameId);
      },
      cardInPlace: () => editor.current?.cardOffset?.() != null,
      insert: (from, to, text, stageEdit) => {
        const chapterId = session.openChapterId();
        if (chapterId === null || !editor.current?.replaceAt?.(from, to, text)) return false;
        session.reportTextChange({ chapterId, text: editor.current.text(), stageEdit });
        return true;
      },
      toast: (text) => void store().showToast(text),
      recoveryChanged: (path, chapterId) =>
        window.dispatchEvent(new CustomEvent<ContinueRecoveryEvent>(CONTINUE_RECOVERY, { detail: { bookPath: path, chapterId } })),
      uuid: () => crypto.randomUUID(),
    };
  }, [session, editor, frameNotes]);
}

export interface ContinuePanelView {
  link: ContinueLink;
  /** The card's place in the text, for the editor. */
  cardSlot: CardSlot | null;
  /** The card itself, drawn into that place, and the cost question. */
  card: ReactNode;
  chip: ReactNode;
  /** Tab or Enter adopt, Escape stops; true when the key was taken. */
  onKeyDown: (event: KeyboardEvent) => boolean;
}

/** The continuation of the open chapter's editor. */
export function useContinuePanel(inputs: PanelInputs): ContinuePanelView {
  const { approveAt, bubble } = useCostApproval();
  const host = useHost(inputs, approveAt);
  const [panel] = useState(() => new ContinuePanelController(host));
  const state = useSyncExternalStore(panel.subscribe, panel.getState);
  const { bookPath, chapterId, epoch } = inputs;
  const aiOn = useAppStore((s) => s.prefs?.aiEnabled !== false && isModuleOn(s.prefs, "structure"));
  const provider = useAppStore((s) => (s.prefs?.aiProvider === "openai" ? "openai" : "deepseek"));

  useEffect(() => panel.setContext(bookPath, chapterId), [panel, bookPath, chapterId]);
  // The AI switch or the provider: what runs stops and the session closes.
  const first = useRef(true);
  useEffect(() => {
    if (first.current) first.current = false;
    else panel.close();
  }, [panel, aiOn, provider]);
  // Another editor of the same chapter holds the stored text: a settled candidate waits there.
  const seenEpoch = useRef(epoch);
  useEffect(() => {
    if (seenEpoch.current === epoch) return;
    seenEpoch.current = epoch;
    panel.editorReplaced();
  }, [panel, epoch]);
  useEffect(() => () => panel.close(), [panel]);
  useEffect(() => {
    const heard = (e: Event) => {
      const detail = (e as CustomEvent<ContinueRecoveryEvent>).detail;
      if (detail) panel.recoveryEvent(detail.bookPath, detail.chapterId);
    };
    window.addEventListener(CONTINUE_RECOVERY, heard);
    return () => window.removeEventListener(CONTINUE_RECOVERY, heard);
  }, [panel]);

  const [element] = useState(() => {
    const made = document.createElement("div");
    // Inside the editable text, but no part of it.
    made.contentEditable = "false";
    return made;
  });
  const { candidate, cardAt, recovery, running } = state;
  useFollowCard(element, candidate?.id ?? null, candidate?.phase ?? null, candidate?.raw.length ?? 0);
  // A new slot for each candidate or move: each one places the card in the text again.
  const shownId = candidate?.id ?? null;
  const until = state.replaced?.to ?? null;
  const cardSlot = useMemo(() => (shownId !== null && cardAt !== null ? { offset: cardAt, element, until } : null), [shownId, cardAt, element, until]);
  const frameNotes = inputs.frameNotes;
  const link = useMemo<ContinueLink>(
    () => ({
      panel,
      spotOf,
      hint: (action, frameId) => {
        if (action === "shortenIntent") frameNotes.setOpenFrame(frameId);
        else if (action === "pickLine") document.querySelector<HTMLButtonElement>(".direction-chip")?.click();
        else if (action === "openLore") void openPage({ view: "lore", mode: "changes" });
      },
    }),
    [panel, frameNotes],
  );

  const card = (
    <>
      {bubble}
      {candidate &&
        createPortal(
          <CandidateCard
            candidate={candidate}
            price={state.lastQuote ?? APPROXIMATE}
            replaced={state.replaced}
            onAdopt={(line) => void panel.adopt(line)}
            onStop={() => panel.stop()}
            onDiscard={() => void panel.discard()}
            onRegenerate={(how) => void panel.regenerate(how)}
            onStrip={() => void panel.strip()}
            onHint={(action) => link.hint(action, candidate.basis.frameId)}
          />,
          element,
        )}
    </>
  );
  const chip = recovery && !candidate && (
    <RecoveryChip rewrite={recovery.frame?.rewrite === true} disabled={running !== null} onRestore={() => panel.restore()} />
  );

  const onKeyDown = (event: KeyboardEvent) => {
    const c = panel.getState().candidate;
    if (!c) return false;
    if (event.key === "Escape" && panel.getState().running) {
      panel.stop();
      return true;
    }
    const settled = c.phase === "ready" || c.phase === "interrupted";
    if ((event.key === "Tab" || event.key === "Enter") && !event.shiftKey && !event.ctrlKey && settled && inputs.editor.current?.cardOffset?.() != null) {
      void panel.adopt();
      return true;
    }
    return false;
  };
  return { link, cardSlot, card, chip, onKeyDown };
}
