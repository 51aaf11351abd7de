import { memo, useId, useLayoutEffect, useMemo, useRef, type KeyboardEvent } from "react";
import { useRowWindow } from "../../components/rowWindow";
import { canon, keyText } from "../../shell/keys";
import { resolveShortcuts } from "../settings/shortcuts";
import { useAppStore } from "../../store/appStore";
import { letterOf, type EditorKind, type Row } from "./scriptLines";

export const LINE_HEIGHT = 30;

const KIND_TAGS: Record<string, string> = { h: "场", a: "▲", n: "　", c: "▲", p: "▲", d: "▲", s: "白", f: "闪", t: "转" };
const KIND_NAMES: Record<string, string> = { h: "场景标题", a: "动作", n: "普通", c: "动作", p: "动作", d: "动作", s: "对白", f: "闪回标记", t: "转场" };
const SHORTCUT_KINDS: [string, EditorKind][] = [
  ["scriptHeading", "h"],
  ["scriptAction", "a"],
  ["scriptDialogue", "s"],
];

export interface EditorActions {
  setText: (index: number, text: string) => void;
  setKind: (index: number, kind: EditorKind) => void;
  splitRow: (index: number, caret: number) => void;
  joinRow: (index: number) => void;
  /** The caret came to line `index`. */
  focusRow: (index: number) => void;
}

interface LineProps {
  row: Row;
  index: number;
  /** The suggestions a speech line offers. */
  names?: string;
  marked: boolean;
  actions: EditorActions;
  onKey: (event: KeyboardEvent<HTMLInputElement>, index: number) => void;
  /** The episode's one and empty line: it says what to do. */
  only?: boolean;
}

const Line = memo(function Line({ row, index, names, marked, actions, onKey, only }: LineProps) {
  const letter = letterOf(row.line);
  return (
    <div className={`script-line script-line-${letter}${marked ? " script-line-marked" : ""}`} style={{ top: index * LINE_HEIGHT }} data-row={index}>
      <span className="script-line-kind" title={KIND_NAMES[letter]} aria-hidden="true">
        {KIND_TAGS[letter]}
      </span>
      <input
        aria-label={`第 ${index + 1} 行 · ${KIND_NAMES[letter]}`}
        value={row.text}
        placeholder={only ? "写下第一行；场头、动作、台词用快捷键切换" : undefined}
        list={letter === "s" ? names : undefined}
        onChange={(e) => actions.setText(index, e.target.value)}
        onKeyDown={(e) => onKey(e, index)}
        onFocus={() => actions.focusRow(index)}
      />
    </div>
  );
});

/** The shortcut kinds by their key text, after the author's own bindings. */
function useKindKeys(): Map<string, EditorKind> {
  const own = useAppStore((s) => s.prefs?.shortcuts);
  return useMemo(() => {
    const bindings = resolveShortcuts(own ?? {});
    return new Map(SHORTCUT_KINDS.map(([id, kind]) => [canon(bindings[id]), kind]));
  }, [own]);
}

/**
 * The lines of one episode, one input per line, built only around the band in
 * view so a keystroke costs the same in a long episode as in a short one.
 */
export function EpisodeEditor({
  rows,
  actions,
  marks,
  jump,
  names,
}: {
  rows: Row[];
  actions: EditorActions;
  marks: Set<number>;
  jump: { row: number; seq: number } | null;
  /** Speakers to offer: the draft's people without a card and those of the episode. */
  names: string[];
}) {
  const listId = useId();
  const { ref, measure, first, end } = useRowWindow(rows.length, LINE_HEIGHT);
  const kinds = useKindKeys();
  const focusNext = useRef<{ row: number; caret: number } | null>(null);

  const focusRow = (row: number, caret: number) => {
    const scroller = ref.current;
    if (scroller && (row * LINE_HEIGHT < scroller.scrollTop || (row + 1) * LINE_HEIGHT > scroller.scrollTop + scroller.clientHeight)) {
      scroller.scrollTop = Math.max(0, row * LINE_HEIGHT - scroller.clientHeight / 3);
      measure();
    }
    focusNext.current = { row, caret };
  };

  // Before the focus below, so that a jump to a row already drawn is focused in the same commit.
  useLayoutEffect(() => {
    if (jump) focusRow(jump.row, 0);
    // Only a new jump moves the view.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [jump]);

  useLayoutEffect(() => {
    const want = focusNext.current;
    const input = want && ref.current?.querySelector<HTMLInputElement>(`[data-row="${want.row}"] input`);
    if (!want || !input) return;
    focusNext.current = null;
    input.focus();
    input.setSelectionRange(want.caret, want.caret);
  });

  const onKey = useMemo(
    () => (event: KeyboardEvent<HTMLInputElement>, index: number) => {
      // While an input method composes, its keys pick and end the composition.
      if (event.nativeEvent.isComposing || event.keyCode === 229) return;
      const input = event.currentTarget;
      const kind = kinds.get(keyText(event.nativeEvent));
      const caret = input.selectionStart ?? input.value.length;
      if (kind) {
        event.preventDefault();
        actions.setKind(index, kind);
      } else if (event.key === "Enter") {
        event.preventDefault();
        actions.splitRow(index, caret);
        focusRow(index + 1, 0);
      } else if (event.key === "Backspace" && caret === 0 && input.selectionEnd === 0 && index > 0) {
        event.preventDefault();
        const before = rowsRef.current[index - 1]?.text.length ?? 0;
        actions.joinRow(index);
        focusRow(index - 1, before);
      } else if (event.key === "ArrowUp" && index > 0) {
        event.preventDefault();
        focusRow(index - 1, caret);
      } else if (event.key === "ArrowDown" && index + 1 < rowsRef.current.length) {
        event.preventDefault();
        focusRow(index + 1, caret);
      }
    },
    // focusRow reads only refs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [kinds, actions],
  );
  const rowsRef = useRef(rows);
  rowsRef.current = rows;

  const shown = [];
  const only = rows.length === 1 && rows[0].text === "";
  for (let i = first; i < end; i++)
    shown.push(<Line key={i} row={rows[i]} index={i} names={listId} marked={marks.has(i)} actions={actions} onKey={onKey} only={only} />);
  return (
    <div className="script-editor" ref={ref} onScroll={measure} role="group" aria-label="剧本正文">
      <datalist id={listId}>
        {names.map((n) => (
          <option key={n} value={`${n}：`} />
        ))}
      </datalist>
      <div className="script-editor-lines" style={{ height: rows.length * LINE_HEIGHT }}>
        {shown}
      </div>
    </div>
  );
}
