import { memo, useId, useLayoutEffect, useMemo, useRef, type KeyboardEvent } from "react";
import { useRowWindow } from "../../components/rowWindow";
import { useAppStore } from "../../store/appStore";
import { EpisodeFooter, LineSelectionMenu, type EpisodePlace } from "./EpisodeFooter";
import type { EditorActions } from "./lineEditing";
import { editorKeyOf, editorKeys, type Caret, type EditorKey, type Focus } from "./lineKeys";
import { letterOf, type Row } from "./scriptLines";
import { useLineHandle } from "./useLineHandle";
import "./episodeEditor.css";

export const LINE_HEIGHT = 30;

const KIND_TAGS: Record<string, string> = { h: "场", a: "▲", n: "　", c: "▲", p: "▲", d: "▲", s: "白", f: "闪", t: "转" };
const KIND_NAMES: Record<string, string> = { h: "场景标题", a: "动作", n: "普通", c: "动作", p: "动作", d: "动作", s: "对白", f: "闪回标记", t: "转场" };
interface LineProps {
  row: Row;
  index: number;
  /** The suggestions a speech line offers. */
  names?: string;
  marked: boolean;
  onText: (index: number, text: string) => void;
  onCaret: (event: { currentTarget: HTMLInputElement }, index: number, focused: boolean) => void;
  onKey: (event: KeyboardEvent<HTMLInputElement>, index: number) => void;
  /** The episode's one and empty line: it says what to do. */
  only?: boolean;
}

const Line = memo(function Line({ row, index, names, marked, onText, onCaret, onKey, only }: LineProps) {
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
        onChange={(e) => onText(index, e.target.value)}
        onKeyDown={(e) => onKey(e, index)}
        onFocus={(e) => onCaret(e, index, true)}
        onSelect={(e) => onCaret(e, index, false)}
      />
    </div>
  );
});

/** The editor's keys by their key text, after the author's own bindings. */
function useEditorKeys(): Map<string, EditorKey> {
  const own = useAppStore((s) => s.prefs?.shortcuts);
  return useMemo(() => editorKeys(own), [own]);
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
  place,
}: {
  rows: Row[];
  actions: EditorActions;
  marks: Set<number>;
  jump: { row: number; seq: number } | null;
  /** Speakers to offer: the draft's people without a card and those of the episode. */
  names: string[];
  /** The episode, for the inspiration inserted into it. */
  place?: EpisodePlace;
}) {
  const listId = useId();
  const { ref, measure, first, end } = useRowWindow(rows.length, LINE_HEIGHT);
  const keys = useEditorKeys();
  const focusNext = useRef<Focus | null>(null);
  // Where the caret stood last, kept while the focus is elsewhere (in the picker, say).
  const caretRef = useRef<Caret>({ row: 0, start: 0, end: 0 });
  const rowsRef = useRef(rows);
  rowsRef.current = rows;

  const focusRow = (row: number, caret: number) => {
    const scroller = ref.current;
    if (scroller && (row * LINE_HEIGHT < scroller.scrollTop || (row + 1) * LINE_HEIGHT > scroller.scrollTop + scroller.clientHeight)) {
      scroller.scrollTop = Math.max(0, row * LINE_HEIGHT - scroller.clientHeight / 3);
      measure();
    }
    focusNext.current = { row, caret };
    caretRef.current = { row, start: caret, end: caret };
  };
  const focusRef = useRef(focusRow);
  focusRef.current = focusRow;

  // Before the focus below, so that a jump to a row already drawn is focused in the same commit.
  useLayoutEffect(() => {
    if (jump) focusRow(jump.row, 0);
    // Only a new jump moves the view.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [jump]);

  // The caret asked for goes to its line once the line is drawn.
  const applyFocus = () => {
    const want = focusNext.current;
    const input = want && ref.current?.querySelector<HTMLInputElement>(`[data-row="${want.row}"] input`);
    if (!want || !input) return;
    focusNext.current = null;
    input.focus();
    input.setSelectionRange(want.caret, want.caret);
  };
  const applyRef = useRef(applyFocus);
  applyRef.current = applyFocus;
  useLayoutEffect(applyFocus);

  const run = useMemo(
    () => (key: EditorKey, caret: Caret) => {
      const focus =
        key === "undo"
          ? actions.undo(caret)
          : key === "redo"
            ? actions.redo(caret)
            : key === "scriptNewScene"
              ? actions.newScene(caret)
              : actions.lineKey(caret, key);
      if (focus) focusRef.current(focus.row, focus.caret);
    },
    [actions],
  );

  const onKey = useMemo(
    () => (event: KeyboardEvent<HTMLInputElement>, index: number) => {
      // While an input method composes, its keys pick and end the composition.
      if (event.nativeEvent.isComposing || event.keyCode === 229) return;
      const input = event.currentTarget;
      const caret = input.selectionStart ?? input.value.length;
      const key = editorKeyOf(event.nativeEvent, keys);
      const focus = focusRef.current;
      if (key) {
        event.preventDefault();
        run(key, { row: index, start: caret, end: input.selectionEnd ?? caret });
      } else if (event.key === "Enter") {
        event.preventDefault();
        actions.splitRow(index, caret);
        focus(index + 1, 0);
      } else if (event.key === "Backspace" && caret === 0 && input.selectionEnd === 0 && index > 0) {
        event.preventDefault();
        const before = rowsRef.current[index - 1]?.text.length ?? 0;
        actions.joinRow(index);
        focus(index - 1, before);
      } else if (event.key === "ArrowUp" && index > 0) {
        event.preventDefault();
        focus(index - 1, caret);
      } else if (event.key === "ArrowDown" && index + 1 < rowsRef.current.length) {
        event.preventDefault();
        focus(index + 1, caret);
      }
    },
    [keys, actions, run],
  );
  const onText = useMemo(() => (index: number, text: string) => actions.setText(index, text, caretRef.current), [actions]);
  const onCaret = useMemo(
    () => (event: { currentTarget: HTMLInputElement }, index: number, focused: boolean) => {
      const input = event.currentTarget;
      const start = input.selectionStart ?? input.value.length;
      caretRef.current = { row: index, start, end: input.selectionEnd ?? start };
      if (focused) actions.focusRow(index);
    },
    [actions],
  );

  const { handle, composing } = useLineHandle({ scroller: ref, rowsRef, caretRef, actions, run, focusAt: focusRef, applyFocus: applyRef });

  const shown = [];
  const only = rows.length === 1 && rows[0].text === "";
  for (let i = first; i < end; i++)
    shown.push(<Line key={i} row={rows[i]} index={i} names={listId} marked={marks.has(i)} onText={onText} onCaret={onCaret} onKey={onKey} only={only} />);
  return (
    <div className="script-editor-column">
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
      <LineSelectionMenu scroller={ref} composing={composing} />
      {place && <EpisodeFooter place={place} editor={handle} editable />}
    </div>
  );
}
