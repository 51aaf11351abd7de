import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { useAppStore } from "../store/appStore";
import { consentKey, formatFenRange, providerName } from "./aiMoney";
import type { Box, Size } from "./placement";
import "./aiCost.css";

/** What a feature's estimate gives the cost displays. */
export interface Quote {
  minFen: number;
  maxFen: number;
  basis?: string;
  cachedChars?: number;
  approximate?: boolean;
}

/** An agreement the author must give before text goes to a service. */
export interface ConsentRequest {
  provider: string;
  scope?: string;
  disclosure: string;
}

export interface ApproveOptions {
  signal?: AbortSignal;
  consents?: ConsentRequest[];
  evidence?: string;
  /** Offers "改范围": the author narrows the job instead of starting it. */
  onReview?: () => void;
}

export const DEFAULT_CONFIRM_ABOVE_FEN = 100;

/** The usual consent of a provider; the relations scope names what is looked for. */
export function consentFor(provider: string, scope?: string): ConsentRequest {
  const name = providerName(provider);
  return { provider, scope, disclosure: scope === "relations" ? `相关正文与设定会发给 ${name} 整理人物关系。` : `相关正文与设定会发给 ${name} 整理。` };
}

/** "免费" for a free job, else the range of the quote. */
export function priceText(quote: Quote): string {
  return quote.maxFen === 0 ? "免费" : formatFenRange(quote.minFen, quote.maxFen);
}

export function confirmLimitFen(): number {
  const limit = useAppStore.getState().prefs?.aiConfirmAboveFen;
  return typeof limit === "number" ? limit : DEFAULT_CONFIRM_ABOVE_FEN;
}

function remembered(request: ConsentRequest): boolean {
  try {
    return localStorage.getItem(consentKey(request.provider, request.scope)) === "yes";
  } catch {
    return false;
  }
}

const GAP = 8;
const MARGIN = 12;

/**
 * Below the anchor, or above it when it only fits there; its left edge at the
 * anchor's, kept inside the window, and never closer than 8 px to the top.
 */
export function bubblePlacement(anchor: Box, bubble: Size, viewport: Size): { left: number; top: number } {
  const left = Math.max(GAP, Math.min(anchor.left, viewport.width - GAP - bubble.width));
  const below = anchor.bottom + GAP;
  const above = anchor.top - GAP - bubble.height;
  const fitsBelow = below + bubble.height <= viewport.height - MARGIN;
  const top = !fitsBelow && above >= MARGIN ? above : below;
  return { left, top: Math.max(GAP, top) };
}

interface Asking {
  anchor: HTMLElement;
  quote: Quote;
  over: boolean;
  missing: ConsentRequest[];
  options: ApproveOptions;
  answer: (yes: boolean) => void;
}

/**
 * Asks before a paid start when the quote is above the author's limit or a
 * service has not been agreed to yet; answers true at once otherwise.
 */
export function useCostApproval(): { approveAt: (anchor: HTMLElement, quote: Quote, options?: ApproveOptions) => Promise<boolean>; bubble: ReactNode } {
  const [asking, setAsking] = useState<Asking | null>(null);
  const open = useRef<Asking | null>(null);

  const approveAt = useCallback((anchor: HTMLElement, quote: Quote, options: ApproveOptions = {}) => {
    if (options.signal?.aborted) return Promise.resolve(false);
    const missing = (options.consents ?? []).filter((c) => !remembered(c));
    const over = quote.maxFen > confirmLimitFen();
    if (missing.length === 0 && !over) return Promise.resolve(true);
    open.current?.answer(false);
    return new Promise<boolean>((resolve) => {
      const onAbort = () => asked.answer(false);
      const asked: Asking = {
        anchor,
        quote,
        over,
        missing,
        options,
        answer: (yes) => {
          if (open.current !== asked) return;
          open.current = null;
          options.signal?.removeEventListener("abort", onAbort);
          if (yes)
            for (const c of missing)
              try {
                localStorage.setItem(consentKey(c.provider, c.scope), "yes");
              } catch {
                // Storage off: the author is asked again next time.
              }
          setAsking(null);
          resolve(yes);
        },
      };
      options.signal?.addEventListener("abort", onAbort, { once: true });
      open.current = asked;
      setAsking(asked);
    });
  }, []);

  useEffect(() => () => open.current?.answer(false), []);

  return { approveAt, bubble: asking ? <ApprovalBubble asking={asking} /> : null };
}

function ApprovalBubble({ asking }: { asking: Asking }) {
  const ref = useRef<HTMLDivElement>(null);
  const [at, setAt] = useState<{ left: number; top: number } | null>(null);
  const { anchor, quote, over, missing, options, answer } = asking;
  const disclosures = [...new Set(missing.map((c) => c.disclosure))];

  useLayoutEffect(() => {
    const node = ref.current!;
    const place = () => {
      const box = anchor.getBoundingClientRect();
      setAt(bubblePlacement(box, { width: node.offsetWidth, height: node.offsetHeight }, { width: window.innerWidth, height: window.innerHeight }));
    };
    place();
    const resize = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(place);
    resize?.observe(node);
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.isComposing) answer(false);
    };
    const onPointer = (e: PointerEvent) => {
      const target = e.target as Node;
      if (!node.contains(target) && !anchor.contains(target)) answer(false);
    };
    document.addEventListener("keydown", onKey);
    document.addEventListener("pointerdown", onPointer, true);
    node.querySelector<HTMLElement>("[data-autofocus]")?.focus();
    return () => {
      // The focus goes back where it came from unless the author moved it elsewhere.
      const active = document.activeElement;
      if (!active || active === document.body || node.contains(active)) anchor.focus();
      resize?.disconnect();
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("pointerdown", onPointer, true);
    };
  }, [anchor, answer]);

  return (
    <div
      ref={ref}
      role="dialog"
      aria-label="确认 AI 操作"
      className="cost-approval"
      style={{ position: "fixed", left: at?.left ?? 0, top: at?.top ?? 0, visibility: at ? "visible" : "hidden" }}
    >
      <p className="cost-approval-price">{priceText(quote)}</p>
      {over && <p className="cost-approval-over">超过单次上限</p>}
      {disclosures.length > 0 && <p>{disclosures.join(" ")}</p>}
      {options.evidence && (
        <p>
          依据 <span>{options.evidence}</span>
        </p>
      )}
      <div className="cost-approval-actions">
        <button type="button" onClick={() => answer(false)}>
          取消
        </button>
        {options.onReview && (
          <button
            type="button"
            onClick={() => {
              answer(false);
              options.onReview?.();
            }}
          >
            改范围
          </button>
        )}
        <button type="button" className="button-primary" data-autofocus onClick={() => answer(true)}>
          {disclosures.length > 0 ? "同意并开始" : "开始"}
        </button>
      </div>
    </div>
  );
}
