// How the map shows an era as a kept version has it, and what a what-if
// draft would change beyond its base era.
import { type Feature, type Version, type WorldDocument, copyDocument, inForce, isRouteLine, routeTieId, tieKey, tiesInForce } from "../model/document";
import { tieDescription } from "../model/wording";

/**
 * A copy of the board for drawing that one era as the version has it: its
 * relations and routes instead of the era's own. Other eras of the copy are
 * not meant to be shown, and it is never saved.
 */
export function versionLook(doc: WorldDocument, era: string, version: Version): WorldDocument {
  const at = doc.eras.findIndex((e) => e.id === era);
  const next = copyDocument(doc);
  const until = doc.eras[at + 1]?.id;
  const shown = new Set(tiesInForce(doc, era).map((t) => t.id));
  const span = until ? { since: era, until } : { since: era };
  const ties = version.ties.map((t) => ({ ...structuredClone(t), id: `look:${t.id}`, ...span }));
  next.ties = [...next.ties.filter((t) => !shown.has(t.id)), ...ties];
  // Only a version whose routes are read is shown (shownBoard).
  const courses = new Map((version.routes ?? []).map((r) => [r.key, r.points]));
  const lines: Feature[] = ties.flatMap((t) => {
    const course = courses.get(tieKey(t));
    return t.kind === "links" && course
      ? [{ id: `line:${t.id}`, shape: "line" as const, role: "route", points: structuredClone(course), name: "", ...span, ref: { tie: t.id } }]
      : [];
  });
  next.features = [...next.features.filter((f) => !(isRouteLine(f) && shown.has(routeTieId(f) ?? "") && inForce(f, era, doc.eras))), ...lines];
  return next;
}

/** The titles of the eras after `era` whose relations read differently in `after`. */
export function laterErasChanged(before: WorldDocument, after: WorldDocument, era: string, names: (id: number) => string | undefined): string[] {
  const at = after.eras.findIndex((e) => e.id === era);
  const reading = (doc: WorldDocument, id: string) =>
    tiesInForce(doc, id)
      .map((t) => `${tieKey(t)}=${tieDescription(t, names)}`)
      .sort()
      .join("\n");
  return after.eras.slice(at + 1).flatMap((e) => (before.eras.some((b) => b.id === e.id) && reading(before, e.id) !== reading(after, e.id) ? [e.title] : []));
}
