// A count in the zh-CN grouping ("12,345"). The first Intl.NumberFormat of a
// page loads the locale's number data, which takes longer than the rest of
// the catalogue's first frame; a whole count is grouped by hand instead.

let intl: Intl.NumberFormat | null = null;

/** `n` as Intl.NumberFormat("zh-CN") writes it, without one for a safe integer. */
export function formatWords(n: number): string {
  if (!Number.isSafeInteger(n)) return (intl ??= new Intl.NumberFormat("zh-CN")).format(n);
  const digits = String(Math.abs(n));
  let out = digits.slice(0, ((digits.length - 1) % 3) + 1);
  for (let i = out.length; i < digits.length; i += 3) out += "," + digits.slice(i, i + 3);
  return n < 0 || Object.is(n, -0) ? "-" + out : out;
}
