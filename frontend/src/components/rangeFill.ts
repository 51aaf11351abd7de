import type { CSSProperties } from "react";

/**
 * The style that fills a slider's track up to its thumb (the theme's --fill):
 * WebKit draws no filled part of its own.
 */
export function rangeFill(value: number, min: number, max: number): CSSProperties {
  const share = max > min ? Math.min(1, Math.max(0, (value - min) / (max - min))) : 0;
  return { "--fill": `${(share * 100).toFixed(2)}%` } as CSSProperties;
}
