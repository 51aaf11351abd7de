// The reads of what the write page draws after its text (the weave and its
// anchor, the foreshadow registry, card marks and completions, frame notes,
// a continuation to recover): while a start holds them, they wait and go out
// once its first frame is drawn, so that frame waits neither for their sending
// nor for their answers. Nothing is dropped; a read sent later reads what is
// stored then.
const HELD_AT_START = new Set([
  "story_weave_read",
  "chapter_weave_anchor_read",
  "chapter_direction_related",
  "foreshadow_chapter_registry",
  "term_completion_index",
  "list_entities",
  "find_mentions",
  "chapter_frame_notes_read",
  "ai_continue_recovery_read",
]);

let held: Promise<void> | null = null;

/** Holds the reads above until `until` settles (either way). */
export function holdStartReads(until: Promise<unknown>): void {
  const released = until.then(
    () => undefined,
    () => undefined,
  );
  held = released;
  void released.then(() => {
    if (held === released) held = null;
  });
}

/** What `cmd` waits for before it is sent: the start's first frame for a held read, else nothing (null). */
export function startHold(cmd: string): Promise<void> | null {
  return held && HELD_AT_START.has(cmd) ? held : null;
}
