import { useEffect, useRef, useState } from "react";

export const TITLE_COMMIT_MS = 800;

interface ChapterTitleFieldProps {
  /** The title as stored; a new one replaces the field unless the author is typing. */
  title: string;
  onCommit: (title: string) => void;
  /** Enter leaves the title for the text. */
  onEnter: () => void;
  readOnly?: boolean;
}

/**
 * The open chapter's title. It commits a while after the last keystroke, on
 * leaving the field, on Enter and when the field goes away; never in the
 * middle of an input-method composition, whose end it waits for.
 */
export function ChapterTitleField({ title, onCommit, onEnter, readOnly = false }: ChapterTitleFieldProps) {
  const [value, setValue] = useState(title);
  const committed = useRef(title);
  const dirty = useRef(false);
  const composing = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef({ value, onCommit });
  latest.current = { value, onCommit };

  useEffect(() => {
    committed.current = title;
    if (!dirty.current) setValue(title);
  }, [title]);

  const stopTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  const commit = () => {
    stopTimer();
    if (composing.current) return;
    dirty.current = false;
    const next = latest.current.value;
    if (next === committed.current) return;
    committed.current = next;
    latest.current.onCommit(next);
  };

  const commitOnLeave = useRef(commit);
  commitOnLeave.current = commit;

  const arm = () => {
    stopTimer();
    if (!composing.current) timer.current = setTimeout(commit, TITLE_COMMIT_MS);
  };

  useEffect(
    () => () => {
      composing.current = false;
      if (dirty.current) commitOnLeave.current();
    },
    // Commits what is pending when the field goes away.
    [],
  );

  return (
    <input
      className="chapter-title-field"
      aria-label="章节名"
      maxLength={80}
      readOnly={readOnly}
      value={value}
      onChange={(event) => {
        dirty.current = true;
        latest.current.value = event.target.value;
        setValue(event.target.value);
        arm();
      }}
      onCompositionStart={() => {
        composing.current = true;
        stopTimer();
      }}
      onCompositionEnd={(event) => {
        composing.current = false;
        latest.current.value = event.currentTarget.value;
        if (dirty.current) arm();
      }}
      onBlur={() => {
        composing.current = false;
        if (dirty.current) commit();
      }}
      onKeyDown={(event) => {
        if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
        event.preventDefault();
        commit();
        onEnter();
      }}
    />
  );
}
