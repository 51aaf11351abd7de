import { describe, expect, it } from "vitest";
import { consentKey, formatChars, formatFen, formatFenRange } from "./aiMoney";

describe("cost texts", () => {
  it.each([
    [0, 0.3, "不超过 ¥0.003"],
    // 0.3 fen is 0.003 yuan exactly; a floating-point hair must not make it 0.0031.
    [0, 0.29999, "不超过 ¥0.003"],
    [0, 0.31, "不超过 ¥0.0031"],
    [0.001, 250, "不超过 ¥2.50"],
    [120, 340, "¥1.20–3.40"],
    [50, 50, "¥0.50"],
    [0.5, 0.8, "¥0.005–0.008"],
    [0.5, 12.34, "¥0.005–0.1234"],
    [0, 0, "¥0.00"],
    [1, 1.004, "¥0.01"],
  ])("range %s–%s fen reads %s", (min, max, text) => {
    expect(formatFenRange(min, max)).toBe(text);
  });

  it.each([
    [9999, "9999 字"],
    [12000, "1.2 万字"],
    [20000, "2 万字"],
    [10000, "1 万字"],
  ])("%i characters read %s", (n, text) => {
    expect(formatChars(n)).toBe(text);
  });

  it("writes fen as yuan and names consents by provider and scope", () => {
    expect(formatFen(12345)).toBe("¥123.45");
    expect(formatFen(5)).toBe("¥0.05");
    expect(consentKey("deepseek")).toBe("quillstead:ai-consent:DeepSeek");
    expect(consentKey("openai", "relations")).toBe("quillstead:ai-consent:OpenAI:relations");
  });
});
