import { describe, expect, it, vi } from "vitest";
import { formatWords } from "./formatWords";
import { wordFigures } from "./editor/saveState";

const WHOLE = [0, -0, 7, 999, 1000, 12345, -1234, 100000, 1234567, -999999, Number.MAX_SAFE_INTEGER, Number.MIN_SAFE_INTEGER];
const OTHER = [1234.5678, -0.5, 2 ** 60, Number.NaN, Number.POSITIVE_INFINITY];

describe("word counts in the zh-CN grouping", () => {
  it.each(WHOLE)("writes the whole count %d as the locale does", (n) => {
    expect(formatWords(n)).toBe(new Intl.NumberFormat("zh-CN").format(n));
  });

  it.each(OTHER)("leaves %d to the locale's own format", (n) => {
    expect(formatWords(n)).toBe(new Intl.NumberFormat("zh-CN").format(n));
  });

  it("groups whole counts, in the catalogue and the status line, without loading the locale's number format", () => {
    const made = vi.spyOn(Intl, "NumberFormat");
    expect(WHOLE.map(formatWords)).toEqual([
      "0",
      "-0",
      "7",
      "999",
      "1,000",
      "12,345",
      "-1,234",
      "100,000",
      "1,234,567",
      "-999,999",
      "9,007,199,254,740,991",
      "-9,007,199,254,740,991",
    ]);
    expect(wordFigures(12345, 1200)).toBe("本章 12,345 字 · 今天写了 1,200 字");
    expect(made).not.toHaveBeenCalled();
  });
});
