import type { RelationChange, RelationEvidence } from "../../bridge/wireFacts";
import { FIGHT, insincere, normalised } from "./relationKinds";
import { oneSided } from "./relationPassages";

/** What kind of doing an interaction passage tells: a clash, aid, pressure, counterplay or a call for help. */

export type Activity = "counterplay" | "aid" | "pressure" | "clash" | "appeal";

const RUMOUR = /假装|佯装|传闻|据说/u;
const CLASH_LABEL = /^(?:再次|再度|当场|正面)?(?:交锋|交手|对打|互殴|打斗)/u;
const APPEAL_LABEL = /^(?:(?:向|朝|对).{1,16}|开口|出声|大声)?(?:求援|呼救|求助|求救)$/u;
const AID_LABEL = /^(?:协助|援助|救援|掩护|支援)$/u;
const CLASH_KEYS = ["hostility", "counterattack", "closecombat", "combat", "duel"];
const AID_KEYS = ["support", "cooperation", "assistance", "cover", "rescue"];

const keyOf = (change: Pick<RelationChange, "relationKey">) => (change.relationKey ?? "").trim().toLowerCase();

/** What kind of doing an interaction passage tells, or null when it tells none. */
export function activityClass(change: RelationChange, e: RelationEvidence): Activity | null {
  if (change.kind !== "interaction" || e.revisedBy || e.revelationKind || (e.overview !== undefined && e.overview !== "action")) return null;
  const key = keyOf(change);
  const { direction } = change;
  if (e.overview === "action" && (e.timeKind ?? change.timeKind) === "current") {
    if (key === "counterplay" && direction === "opposed") return "counterplay";
    if (key === "agency_cooperation" && direction === "convergent") return "aid";
    if (key === "imposition" && oneSided(direction)) return "pressure";
  }
  if (insincere(e.quote) || RUMOUR.test(e.quote)) return null;
  const n = normalised(change.label);
  if (direction === "opposed" && (CLASH_KEYS.includes(key) || FIGHT.test(n) || CLASH_LABEL.test(n))) return "clash";
  if (oneSided(direction) && (key === "callingforhelp" || APPEAL_LABEL.test(n))) return "appeal";
  if ((oneSided(direction) || direction === "convergent") && (AID_KEYS.includes(key) || AID_LABEL.test(n))) return "aid";
  return null;
}
