// Quotes kept from the real-world materials library, and their links.

/** Where a saved quote comes from. */
export interface MaterialCitation {
  title: string;
  url: string | null;
  /** "A" a passage of a source work, "B" imported on this computer, "C" a web excerpt. */
  grade: string;
  passageId: number | null;
  clueId: number | null;
}

/** A quote the author kept from the real-world materials library. */
export interface SavedMaterial {
  id: number;
  kind: string;
  text: string;
  citation: MaterialCitation;
  checkedAt: number | null;
  createdAt: number;
  saved: boolean;
}

/** A saved material linked to a card ("entity:<id>") or a story weave event ("event:<id>"). */
export interface MaterialLink {
  target: string;
  label: string;
  item: SavedMaterial;
}
