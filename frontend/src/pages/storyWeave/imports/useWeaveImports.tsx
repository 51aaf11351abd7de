// The editor's host dialogs: the import dialogs, the cost and consent prompt
// and the inspiration picker of the planners. While any of them is open the
// frame takes no input.
import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from "react";
import { api } from "../../../bridge";
import type { ScriptWeaveAnalysis } from "../../../bridge/wireScriptWeave";
import type { WeaveRead } from "../../../bridge/wireStoryWeave";
import { requestPermit, useOptionalAiKeyGate } from "../../../shell/AiKeyGate";
import { cachedQuote } from "../../../shell/CostButton";
import { confirmLimitFen, priceText, useCostApproval, type ApproveOptions, type Quote } from "../../../shell/CostApproval";
import { useAppStore } from "../../../store/appStore";
import type { Document } from "../../../storyWeave/model/types";
import { PlanPicker } from "../../write/inspiration/PlanPicker";
import type { PlanAccess } from "../planRelay";
import { hostRect, type Rect } from "../protocol";
import { preferredProvider, type ImportMode, type WeaveBridge } from "../weaveBridge";
import { ArcImportDialog } from "./ArcImportDialog";
import { createImportHost, type ImportDialogState, type ImportHost } from "./importHost";
import { planConsent, planKind, planQuote } from "./planAccess";
import { PaidHintBubble } from "./PaidHintBubble";
import { installPaidHints, type HintContent, type HintView, type PaidHints } from "./paidHints";
import { ScriptEventImportDialog } from "./ScriptEventImportDialog";
import { scriptApproval, type PrepareSteps } from "./scriptPrepare";

const store = () => useAppStore.getState();

export interface ImportsInput {
  bookPath: string;
  initial: WeaveRead<Document>;
  bridgeRef: RefObject<WeaveBridge | null>;
  /** The weave is still the current view of this book session, tab and draft. */
  isTabActive: RefObject<() => boolean>;
}

/** A point in the main window to hang a prompt on: the rectangle, or a 1 by 1 box in the middle. */
function useAnchor() {
  const ref = useRef<HTMLDivElement>(null);
  const place = useCallback((rect: Rect | null): HTMLElement => {
    const node = ref.current!;
    const box = rect ?? { x: window.innerWidth / 2, y: window.innerHeight / 2, width: 1, height: 1 };
    Object.assign(node.style, { left: box.x + "px", top: box.y + "px", width: box.width + "px", height: box.height + "px" });
    return node;
  }, []);
  return { ref, place };
}

export function useWeaveImports({ bookPath, initial, bridgeRef, isTabActive }: ImportsInput) {
  const [dialog, setDialog] = useState<ImportDialogState | null>(null);
  const [picking, setPicking] = useState<((ids: number[] | null) => void) | null>(null);
  const { approveAt, bubble } = useCostApproval();
  const gate = useOptionalAiKeyGate();
  const anchor = useAnchor();
  const live = useRef({ approveAt, gate });
  live.current = { approveAt, gate };
  const kept = useRef(new Map<string, Promise<ScriptWeaveAnalysis>>());

  const approve = useCallback(
    (rect: Rect | null, quote: Quote, options: ApproveOptions) => live.current.approveAt(anchor.place(rect), quote, options),
    [anchor],
  );
  const permit = useCallback(
    (signal: AbortSignal, activity: string) => {
      const request = live.current.gate?.request;
      return request ? requestPermit(request, bookPath, signal, activity) : Promise.resolve(null);
    },
    [bookPath],
  );

  const host: ImportHost = useMemo(
    () =>
      createImportHost({
        bookPath,
        bridge: () => bridgeRef.current,
        isCurrent: () => isTabActive.current() && !store().bookChanging,
        flushPending: () => store().flushPending(),
        toast: (text) => void store().showToast(text),
        show: setDialog,
        aiEnabled: () => store().prefs?.aiEnabled !== false,
        episodes: (initial.script?.episodes ?? []).map((e) => ({ ordinal: e.ordinal, episodeId: e.episodeId })),
      }),
    // One host per editor mount.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  const planAccess: PlanAccess = useMemo(
    () => ({
      consent: (provider, signal, withInspiration, rect, route) => {
        const kind = planKind(route, withInspiration);
        return approve(rect, planQuote(kind, provider), { signal, consents: [planConsent(kind, provider)] });
      },
      permit: (path, signal) => (path === bookPath ? permit(signal, "本次编排") : Promise.resolve(null)),
      selectInspiration: (signal) =>
        new Promise<number[] | null>((resolve) => {
          if (signal.aborted) return resolve(null);
          const done = (ids: number[] | null) => {
            signal.removeEventListener("abort", abort);
            setPicking(null);
            resolve(ids);
          };
          const abort = () => done(null);
          signal.addEventListener("abort", abort, { once: true });
          setPicking(() => done);
        }),
    }),
    [approve, permit, bookPath],
  );

  const onImportArcs = useCallback(
    (mode: ImportMode, rect: Rect | null) => {
      if (mode === "dirad") return void host.supplementFromDirad();
      if (mode === "ai") return host.openScriptImport(rect);
      if (!initial.script) void host.offerArcImport(false);
    },
    [host, initial.script],
  );

  const scriptSteps = (rect: Rect | null): PrepareSteps => ({
    flush: () => store().flushPending(),
    quote: () => api.storyWeaveScriptQuote(bookPath),
    approve: (quote, consent, signal) => approve(rect, quote, { signal, consents: [consent] }),
    permit: (signal) => permit(signal, "整理剧本事件"),
    analyze: (basis, permitId) => api.storyWeaveScriptAnalyze(bookPath, basis, permitId),
    kept: kept.current,
  });

  const hints = usePaidHints(bookPath, () => live.current.gate?.keyStatus?.status === "missing");

  const close = () => setDialog(null);
  const layer = (
    <>
      <div ref={anchor.ref} className="weave-anchor" aria-hidden="true" />
      {dialog?.kind === "arcs" && <ArcImportDialog dialog={dialog} host={host} onClose={close} />}
      {dialog?.kind === "script" && (
        <ScriptEventImportDialog
          dialog={dialog}
          host={host}
          steps={scriptSteps(dialog.anchor)}
          onClose={close}
          toast={(text) => void store().showToast(text)}
        />
      )}
      {bubble}
      {picking && <PlanPicker actionLabel="使用所选灵感" onDone={picking} />}
      {hints.view && <PaidHintBubble view={hints.view} hints={hints.current()} />}
    </>
  );

  return {
    host,
    planAccess,
    onImportArcs,
    /** The page offers the arc import by itself once, for a novel weave never saved. */
    offerOnFirstReady: () => {
      if (!initial.script && initial.revision === 0) void host.offerArcImport(true);
    },
    bindFrame: hints.bind,
    open: dialog !== null || bubble !== null || picking !== null,
    layer,
  };
}

/** What the hint of a paid kind shows: the screenplay quote (cached for a minute) or a planner's fixed estimate. */
function describePaid(bookPath: string, kind: string): HintContent | Promise<HintContent> {
  const over = (quote: Quote): HintContent => ({ kind: "quote", quote, over: quote.maxFen > confirmLimitFen() });
  const provider = preferredProvider();
  if (kind !== "script") return over(planQuote(kind === "route" ? "route" : kind === "inspiration" ? "inspiration" : "plan", provider));
  const s = store();
  const key = JSON.stringify(["script-events", bookPath, s.bookRevision, s.draftRevision, provider]);
  return cachedQuote(key, () => api.storyWeaveScriptQuote(bookPath).then((q) => scriptApproval(q).quote)).then(over, (): HintContent => ({ kind: "failed" }));
}

/** The cost hints of the frame's paid buttons, bound anew to each frame document. */
function usePaidHints(bookPath: string, keyMissing: () => boolean) {
  const [view, setView] = useState<HintView | null>(null);
  const installed = useRef<PaidHints | null>(null);
  const unbind = useRef<() => void>(() => {});
  const bind = useCallback(
    (frame: HTMLIFrameElement) => {
      unbind.current();
      const doc = frame.contentDocument;
      if (!doc?.body) return;
      const hints = installPaidHints(
        {
          frameDocument: doc,
          hostRect: (box) => {
            const at = frame.getBoundingClientRect();
            return hostRect(
              { left: at.left, top: at.top, clientLeft: frame.clientLeft, clientTop: frame.clientTop },
              { x: box.x, y: box.y, width: box.width, height: box.height },
            );
          },
          describe: (kind) => (keyMissing() ? { kind: "missing" } : describePaid(bookPath, kind)),
          show: setView,
          onBubble: (target) => target instanceof Element && target.closest("[data-paid-hint]") !== null,
        },
        priceText,
      );
      installed.current = hints;
      document.addEventListener("pointerdown", hints.hostPointer, true);
      unbind.current = () => {
        document.removeEventListener("pointerdown", hints.hostPointer, true);
        hints.dispose();
        installed.current = null;
        unbind.current = () => {};
      };
    },
    // keyMissing reads the gate's latest state.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [bookPath],
  );
  useEffect(() => () => unbind.current(), []);
  return { view, bind, current: () => installed.current };
}
