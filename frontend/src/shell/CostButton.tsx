import { useEffect, useRef, useState, type ButtonHTMLAttributes, type ReactNode } from "react";
import { errorText } from "../bridge/errors";
import { useAppStore } from "../store/appStore";
import { keySetFirst, useAiKeyGate } from "./AiKeyGate";
import { formatChars, formatFenRange, spendSettled } from "./aiMoney";
import { bubblePlacement, confirmLimitFen, priceText, useCostApproval, type ApproveOptions, type Quote } from "./CostApproval";

const QUOTE_LIFETIME_MS = 60_000;
const QUOTE_CACHE_SIZE = 128;

const quoteCache = new Map<string, { expires: number; pending: Promise<Quote> }>();

/** The quote of a key, asked again only after a minute; a failed one is forgotten. */
export function cachedQuote(key: string, ask: () => Promise<Quote>, now = Date.now()): Promise<Quote> {
  const hit = quoteCache.get(key);
  if (hit && hit.expires > now) return hit.pending;
  quoteCache.delete(key);
  const pending = ask();
  quoteCache.set(key, { expires: now + QUOTE_LIFETIME_MS, pending });
  // Map order is insertion order: the first key is the oldest.
  while (quoteCache.size > QUOTE_CACHE_SIZE) quoteCache.delete(quoteCache.keys().next().value!);
  pending.catch(() => {
    if (quoteCache.get(key)?.pending === pending) quoteCache.delete(key);
  });
  return pending;
}

export function dropCachedQuote(key: string): void {
  quoteCache.delete(key);
}

/** For tests. */
export function clearQuoteCache(): void {
  quoteCache.clear();
}

export interface SpendContext {
  approve: (quote: Quote, options?: ApproveOptions) => Promise<boolean>;
  signal: AbortSignal;
  anchor: DOMRect;
}

export type SparkState = "running" | "missing" | "estimating" | "over" | "ready";

export interface CostButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "onClick" | "onError"> {
  quote: Quote | (() => Promise<Quote>);
  quoteKey: string;
  /** Marks the key as missing whatever the gate knows. */
  keyMissing?: boolean;
  /** What the job does, for the key dialog's "验证通过后会继续…". */
  activity?: string;
  size?: "small" | "normal";
  tail?: boolean;
  running?: boolean;
  onStop?: () => void;
  spentFen?: number;
  onSpend: (context: SpendContext) => Promise<void> | void;
  onSpendError?: (error: unknown) => void;
  children: ReactNode;
}

// Moving from one cost button to the next shows its preview at once.
let lastPreviewAt = -Infinity;
const PREVIEW_DELAY_MS = 300;
const PREVIEW_CHAIN_MS = 600;
const HIDE_DELAY_MS = 120;

/** Aborted as soon as any of `signals` is. */
function anyOf(signals: AbortSignal[]): AbortSignal {
  const joined = new AbortController();
  for (const signal of signals) {
    if (signal.aborted) joined.abort();
    else signal.addEventListener("abort", () => joined.abort(), { once: true });
  }
  return joined.signal;
}

const isAbort = (e: unknown) => e instanceof DOMException && e.name === "AbortError";

/** A button that starts a paid AI job: a price preview on hover, confirmation and the key check on click. */
export function CostButton({
  quote,
  quoteKey,
  keyMissing,
  activity,
  size = "normal",
  tail = false,
  running = false,
  onStop,
  spentFen,
  onSpend,
  onSpendError,
  children,
  disabled,
  className,
  ...rest
}: CostButtonProps) {
  const gate = useAiKeyGate();
  const { approveAt, bubble } = useCostApproval();
  const button = useRef<HTMLButtonElement>(null);
  const preview = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState(false);
  const [asked, setAsked] = useState<Quote | null>(typeof quote === "function" ? null : quote);
  const [estimating, setEstimating] = useState(false);
  const [spending, setSpending] = useState(false);
  const [at, setAt] = useState<{ left: number; top: number } | null>(null);
  const timers = useRef<{ show?: ReturnType<typeof setTimeout>; hide?: ReturnType<typeof setTimeout> }>({});
  const generation = useRef(0);
  const touched = useRef(false);
  const limit = useAppStore((s) => (typeof s.prefs?.aiConfirmAboveFen === "number" ? s.prefs.aiConfirmAboveFen : confirmLimitFen()));

  const missing = keyMissing === true || gate.keyStatus?.status === "missing";
  const fixed = typeof quote === "function" ? null : quote;
  const known = fixed ?? asked;
  const state: SparkState = running
    ? "running"
    : missing
      ? "missing"
      : estimating || spending
        ? "estimating"
        : known && known.maxFen > limit
          ? "over"
          : "ready";

  useEffect(() => {
    const t = timers.current;
    return () => {
      clearTimeout(t.show);
      clearTimeout(t.hide);
    };
  }, []);

  const show = () => {
    clearTimeout(timers.current.hide);
    lastPreviewAt = Date.now();
    setShown(true);
    if (missing || typeof quote !== "function") return;
    const mine = ++generation.current;
    setEstimating(true);
    cachedQuote(quoteKey, quote).then(
      (q) => mine === generation.current && (setAsked(q), setEstimating(false)),
      () => mine === generation.current && (setAsked(null), setEstimating(false)),
    );
  };
  const schedule = () => {
    clearTimeout(timers.current.show);
    clearTimeout(timers.current.hide);
    if (Date.now() - lastPreviewAt < PREVIEW_CHAIN_MS) show();
    else timers.current.show = setTimeout(show, PREVIEW_DELAY_MS);
  };
  const hide = () => {
    clearTimeout(timers.current.show);
    clearTimeout(timers.current.hide);
    if (shown) lastPreviewAt = Date.now();
    setShown(false);
  };
  const hideSoon = () => {
    clearTimeout(timers.current.show);
    timers.current.hide = setTimeout(hide, HIDE_DELAY_MS);
  };

  useEffect(() => {
    if (!shown) return;
    const node = preview.current;
    if (node && button.current)
      setAt(
        bubblePlacement(
          button.current.getBoundingClientRect(),
          { width: node.offsetWidth, height: node.offsetHeight },
          { width: window.innerWidth, height: window.innerHeight },
        ),
      );
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && hide();
    const onPointer = (e: PointerEvent) => !button.current?.contains(e.target as Node) && !node?.contains(e.target as Node) && hide();
    document.addEventListener("keydown", onKey);
    document.addEventListener("pointerdown", onPointer, true);
    return () => {
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("pointerdown", onPointer, true);
    };
    // hide only touches refs and setters.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shown]);

  const click = async () => {
    if (running) {
      onStop?.();
      return;
    }
    if (spending || disabled) return;
    if (touched.current && !shown) {
      touched.current = false;
      show();
      return;
    }
    hide();
    dropCachedQuote(quoteKey);
    const controller = new AbortController();
    const anchor = button.current!;
    setSpending(true);
    try {
      // No price is quoted for a job that cannot run: a missing key is asked for first.
      const bookPath = useAppStore.getState().book?.path;
      if (bookPath && !(await keySetFirst(gate.request, bookPath, controller.signal, activity))) return;
      await onSpend({
        approve: (q, options = {}) => {
          const signals = [controller.signal, options.signal].filter((s): s is AbortSignal => !!s);
          return approveAt(anchor, q, { ...options, signal: anyOf(signals) });
        },
        signal: controller.signal,
        anchor: anchor.getBoundingClientRect(),
      });
    } catch (e) {
      if (!isAbort(e)) {
        if (onSpendError) onSpendError(e);
        else useAppStore.getState().showToast(errorText(e));
      }
    } finally {
      setSpending(false);
      spendSettled();
    }
  };

  let previewContent: ReactNode;
  if (missing) previewContent = <p>还没配置 AI Key</p>;
  else if (known) {
    const notes = [state === "over" ? "超过单次上限" : null, known.cachedChars !== undefined ? "缓存 " + formatChars(known.cachedChars) : null].filter(Boolean);
    previewContent = (
      <>
        <p className="cost-preview-price">
          {priceText(known)}
          {known.approximate && <small> 经验值</small>}
        </p>
        {known.basis && <p>{known.basis}</p>}
        {notes.length > 0 && <p>{notes.join(" · ")}</p>}
      </>
    );
  } else previewContent = <p>{estimating ? "正在估算费用…" : "暂时估不出费用"}</p>;

  const icon = <span className="cost-spark" data-state={state} aria-hidden="true" />;
  let content: ReactNode = children;
  if (running && onStop) content = "停止" + (spentFen !== undefined ? " · 已花 " + formatFenRange(spentFen, spentFen) : "");

  return (
    <>
      <button
        {...rest}
        ref={button}
        type="button"
        className={["cost-button", size === "small" ? "cost-button-small" : "", className ?? ""].filter(Boolean).join(" ")}
        data-state={state}
        disabled={disabled && !running}
        aria-busy={spending || undefined}
        onPointerEnter={(e) => e.pointerType !== "touch" && schedule()}
        onPointerLeave={(e) => e.pointerType !== "touch" && hideSoon()}
        onPointerDown={(e) => {
          touched.current = e.pointerType === "touch";
        }}
        onFocus={(e) => {
          if (e.currentTarget.matches?.(":focus-visible")) schedule();
        }}
        onBlur={hide}
        onClick={() => void click()}
      >
        {!tail && icon}
        {content}
        {tail && known && known.maxFen > 0 && (
          <span className="cost-tail">
            {icon}
            {formatFenRange(known.maxFen, known.maxFen)}
          </span>
        )}
      </button>
      {shown && (
        <div
          ref={preview}
          className="cost-preview"
          role="tooltip"
          style={{ position: "fixed", left: at?.left ?? 0, top: at?.top ?? 0 }}
          onPointerEnter={() => clearTimeout(timers.current.hide)}
          onPointerLeave={hideSoon}
        >
          {previewContent}
        </div>
      )}
      {bubble}
    </>
  );
}
