// The review of what an AI organise run found: pending candidate cards,
// detected changes, arc proposals, and the decisions sent back.

import type { EntityField } from "./wireLore";

/** A field of a candidate: a card's field as a save sends it, with the from-chapter's title where known. */
export type CandidateField = EntityField & { fromTitle?: string };

export interface CandLink {
  field: string;
  name: string;
  label: string;
}

export interface CandidateEvidence {
  chapterId: number;
  chapterTitle: string;
  quote: string;
}

export interface FieldConflict {
  key: string;
  old: string;
  new: string;
}

/** The existing card a candidate names, and what the candidate would add to it. */
export interface ExistingCardMatch {
  id: number;
  type: string;
  name: string;
  newAliases: string[];
  newFields: CandidateField[];
  newLinks: CandLink[];
  conflicts: FieldConflict[];
}

export interface PendingCandidate {
  id: number;
  type: string;
  name: string;
  aliases: string[];
  brief: string;
  fields: CandidateField[];
  links: CandLink[];
  parentName: string;
  count: number;
  evidence: CandidateEvidence[];
  sameGroup: number | null;
  existing: ExistingCardMatch | null;
}

/** A detected change of a card field between two places of the story. */
export interface ChangeReview {
  id: number;
  entityId: number | null;
  candidateId: number | null;
  name: string;
  type: string;
  field: string;
  target: string;
  old: string;
  new: string;
  chapterId: number;
  chapterTitle: string;
  oldQuote: string;
  newQuote: string;
  verdict: string | null;
  reason: string;
}

/** A range of consecutive chapters the run would move into other arcs. */
export interface ArcProposalGroup {
  ids: number[];
  chapterIds: number[];
  firstTitle: string;
  lastTitle: string;
  fromLabel: string;
  toTop: string;
  toSub: string;
}

export interface AcceptItem {
  candidateId: number;
  absorbed: number[];
  entityId: number | null;
  type: string;
  name: string;
  aliases: string[];
  notes: string;
  fields: CandidateField[];
  links: CandLink[];
  parent: string;
  replace?: { key: string; value: string }[];
}

export interface ConfirmInput {
  accept: AcceptItem[];
  reject: number[];
  acceptChanges: number[];
  rejectChanges: number[];
}

/** Goes back to the undo command exactly as it came. */
export type ConfirmUndo = Record<string, unknown>;

export interface ConfirmAnswer {
  created: number;
  updated: number;
  changes: number;
  undo: ConfirmUndo;
}

/** A chapter's arc before a decision moved it. */
export interface ArcBefore {
  chapterId: number;
  arcId: number | null;
}
