// The stable comparison of two weave documents, shared by the frame and its
// host: unset optional members and an empty fold list carry no meaning, and
// member order carries none either.

const DROPPED_WHEN_NULL = new Set(["axisRange", "parentId", "color", "opening", "ending", "summary"]);

function stable(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(stable);
  if (value === null || typeof value !== "object") return value;
  const out: Record<string, unknown> = {};
  const record = value as Record<string, unknown>;
  for (const key of Object.keys(record).sort()) {
    const member = record[key];
    if (member === undefined) continue;
    if (member === null && DROPPED_WHEN_NULL.has(key)) continue;
    if (key === "timeFolds" && Array.isArray(member) && member.length === 0) continue;
    out[key] = stable(member);
  }
  return out;
}

/** The document's text in the comparison's form. */
export function stableText(document: unknown): string {
  return JSON.stringify(stable(document));
}

export function sameDocument(a: unknown, b: unknown): boolean {
  return stableText(a) === stableText(b);
}
