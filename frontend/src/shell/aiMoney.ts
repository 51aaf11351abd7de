import type { AiProvider } from "../bridge/wire";

/** Local-storage keys of remembered consents to send text to a service begin with this. */
export const CONSENT_PREFIX = "quillstead:ai-consent:";

export const PROVIDERS: AiProvider[] = ["deepseek", "openai"];

export function providerName(provider: string): string {
  return provider === "openai" ? "OpenAI" : "DeepSeek";
}

/** The storage key of a consent for a provider, optionally narrowed to one scope. */
export function consentKey(provider: string, scope?: string): string {
  return CONSENT_PREFIX + providerName(provider) + (scope ? ":" + scope : "");
}

export function formatFen(fen: number): string {
  return "¥" + (fen / 100).toFixed(2);
}

/** Yuan with two to four decimals: trailing zeros dropped down to two. */
function yuanShort(yuan: number): string {
  return yuan
    .toFixed(4)
    .replace(/(\.\d\d\d?)0+$/, "$1")
    .replace(/(\.\d\d)0$/, "$1");
}

// Fen that are a hair above a whole ten-thousandth of a yuan only through
// floating-point error must not round up to the next one.
const EPSILON = 1e-9;

export function formatFenRange(minFen: number, maxFen: number): string {
  if (minFen < 0.005 && maxFen > 0) return "不超过 ¥" + yuanShort(Math.ceil((maxFen / 100) * 10000 - EPSILON) / 10000);
  const short = minFen < 1 && maxFen > 0;
  const text = (fen: number) => (short ? yuanShort(fen / 100) : (fen / 100).toFixed(2));
  const [low, high] = [text(minFen), text(maxFen)];
  return low === high ? "¥" + low : "¥" + low + "–" + high;
}

export function formatChars(n: number): string {
  if (n < 10000) return `${n} 字`;
  return (n / 10000).toFixed(1).replace(/\.0$/, "") + " 万字";
}

const spendListeners = new Set<() => void>();

/** Calls `listener` after each paid start has settled; answers the unsubscribe. */
export function onSpendSettled(listener: () => void): () => void {
  spendListeners.add(listener);
  return () => void spendListeners.delete(listener);
}

/** Tells the spend displays that a paid job may have booked money. */
export function spendSettled(): void {
  for (const listener of [...spendListeners]) listener();
}
