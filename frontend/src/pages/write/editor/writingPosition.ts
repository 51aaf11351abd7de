/** Where the author was writing in a chapter, kept per book and draft in local storage. */
export interface WritingPosition {
  chapterId: number;
  offset?: number;
  fingerprint?: string;
}

export const positionKey = (bookPath: string, draftId: number) => `quillstead:writing-position:${bookPath}:${draftId}`;
export const legacyChapterKey = (bookPath: string) => `quillstead:last-chapter:${bookPath}`;

/**
 * Length in UTF-16 units and the 32-bit FNV-1a hash over those units, so a
 * stored offset is only trusted on the very text it was taken from.
 */
export function fingerprint(text: string): string {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619);
  }
  return `${text.length}:${text.length === 0 ? 2166136261 : hash | 0}`;
}

const validId = (value: unknown): value is number => typeof value === "number" && Number.isSafeInteger(value) && value > 0;

function readStorage(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function readWritingPosition(bookPath: string, draftId: number): WritingPosition | null {
  const raw = readStorage(positionKey(bookPath, draftId));
  if (raw !== null) {
    try {
      const value = JSON.parse(raw) as Record<string, unknown> | null;
      if (value && typeof value === "object" && validId(value.chapterId)) {
        const position: WritingPosition = { chapterId: value.chapterId };
        if (typeof value.offset === "number" && Number.isSafeInteger(value.offset) && typeof value.fingerprint === "string") {
          position.offset = value.offset;
          position.fingerprint = value.fingerprint;
        }
        return position;
      }
    } catch {
      // Unreadable JSON counts as no position.
    }
  }
  if (draftId === 1) {
    const legacy = readStorage(legacyChapterKey(bookPath));
    if (legacy !== null && /^\s*\d+\s*$/.test(legacy)) {
      const id = Number(legacy);
      if (validId(id)) return { chapterId: id };
    }
  }
  return null;
}

/** Stores the chapter alone, or with the cursor offset into the given text. */
export function writeWritingPosition(bookPath: string, draftId: number, chapterId: number, at?: { offset: number; text: string }): void {
  const value: WritingPosition = at ? { chapterId, offset: at.offset, fingerprint: fingerprint(at.text) } : { chapterId };
  try {
    window.localStorage.setItem(positionKey(bookPath, draftId), JSON.stringify(value));
  } catch {
    // A full or denied storage only loses the convenience.
  }
}

/** The cursor offset for resuming a chapter: the stored one when it still fits this text, else the end. */
export function resumeOffset(position: WritingPosition | null, chapterId: number, text: string): number {
  if (
    position &&
    position.chapterId === chapterId &&
    position.offset !== undefined &&
    position.offset >= 0 &&
    position.offset <= text.length &&
    position.fingerprint === fingerprint(text)
  ) {
    return position.offset;
  }
  return text.length;
}
