import { memo, useEffect, useRef, useState, type KeyboardEvent, type Ref } from "react";
import { charCount } from "./cardFields";
import "./cardEditorText.css";

interface EditTextProps {
  /** The text when the field is built; afterwards the field keeps what is typed. */
  initial: string;
  /** Every change, except while an input method is still composing. */
  onChange?: (text: string) => void;
  /** Leaving the field, or Enter in a one-line field. */
  onLeave?: (text: string) => void;
  onKeyDown?: (e: KeyboardEvent<HTMLInputElement | HTMLTextAreaElement>) => void;
  onFocus?: () => void;
  label: string;
  placeholder?: string;
  /** In characters, not UTF-16 units. */
  maxChars?: number;
  multiline?: boolean;
  /** Lines a multi-line field starts with; it grows with its text where the engine can. */
  rows?: number;
  disabled?: boolean;
  className?: string;
  inputRef?: Ref<HTMLInputElement & HTMLTextAreaElement>;
  autoFocus?: boolean;
  /** With `autoFocus`: the whole text starts selected, so what is typed first replaces it. */
  selectAll?: boolean;
}

/**
 * A text field that holds its own text, so the rest of the card does not
 * render on a keystroke, and that hands nothing on while an input method is
 * composing: pinyin before a candidate is chosen never reaches a save. The
 * composition's end is taken one task after compositionend, when WebKit has
 * put the chosen text in.
 */
export const EditText = memo(function EditText(props: EditTextProps) {
  const {
    initial,
    onChange,
    onLeave,
    onKeyDown,
    onFocus,
    label,
    placeholder,
    maxChars,
    multiline,
    rows = 1,
    disabled,
    className,
    inputRef,
    autoFocus,
    selectAll,
  } = props;
  const [text, setText] = useState(initial);
  const composing = useRef(false);
  const latest = useRef(text);
  const handlers = useRef({ onChange, onLeave, onKeyDown, onFocus });
  handlers.current = { onChange, onLeave, onKeyDown, onFocus };
  const endTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (endTimer.current !== null && clearTimeout(endTimer.current)), []);
  const own = useRef<HTMLInputElement & HTMLTextAreaElement>(null);
  // Only as the field is built: later renders leave the caret where the author put it.
  const selectFirst = useRef(autoFocus === true && selectAll === true);
  useEffect(() => {
    if (!selectFirst.current || !own.current) return;
    own.current.focus();
    own.current.select();
  }, []);
  const refs = (node: (HTMLInputElement & HTMLTextAreaElement) | null) => {
    own.current = node;
    if (typeof inputRef === "function") inputRef(node);
    else if (inputRef) (inputRef as { current: typeof node }).current = node;
  };

  const clip = (value: string) => (maxChars !== undefined && charCount(value) > maxChars ? [...value].slice(0, maxChars).join("") : value);
  // The text last handed on: a composition that ends where it began hands on nothing.
  const reported = useRef(initial);
  const take = (value: string) => {
    latest.current = value;
    setText(value);
    if (composing.current || value === reported.current) return;
    reported.current = value;
    handlers.current.onChange?.(value);
  };
  const finishComposing = (value: string) => {
    endTimer.current = null;
    if (!composing.current) return;
    composing.current = false;
    take(clip(value));
  };
  const shared = {
    className,
    "aria-label": label,
    placeholder,
    value: text,
    disabled,
    autoFocus,
    onFocus: () => handlers.current.onFocus?.(),
    onChange: (e: { target: { value: string } }) => take(composing.current ? e.target.value : clip(e.target.value)),
    onCompositionStart: () => {
      if (endTimer.current !== null) clearTimeout(endTimer.current);
      composing.current = true;
    },
    onCompositionEnd: (e: { currentTarget: { value: string } }) => {
      const field = e.currentTarget;
      endTimer.current = setTimeout(() => finishComposing(field.value), 0);
    },
    onBlur: (e: { currentTarget: { value: string } }) => {
      if (endTimer.current !== null) clearTimeout(endTimer.current);
      if (composing.current) finishComposing(e.currentTarget.value);
      handlers.current.onLeave?.(latest.current);
    },
    onKeyDown: (e: KeyboardEvent<HTMLInputElement | HTMLTextAreaElement>) => {
      if (e.nativeEvent.isComposing || composing.current) return;
      const own = handlers.current.onKeyDown;
      if (!multiline && e.key === "Enter" && !own) {
        e.preventDefault();
        e.currentTarget.blur();
        return;
      }
      own?.(e);
    },
  };
  return multiline ? <textarea {...shared} ref={refs} rows={rows} /> : <input {...shared} ref={refs} />;
});

interface ChipListProps {
  entries: readonly string[];
  onChange: (entries: string[], renamed?: { from: string; to: string }) => void;
  label: string;
  placeholder: string;
  /** Shown short as the field's placeholder while it is not focused. */
  shortPlaceholder?: string;
  minChars: number;
  tooShort?: string;
  disabled?: boolean;
}

const MAX_CHIP = 40;

/**
 * Aliases and exclusion words: an entry is added with Enter or on leaving the
 * field, Backspace in the empty field removes the last one, and a chip is
 * edited in place by clicking it.
 */
export function ChipList({ entries, onChange, label, placeholder, shortPlaceholder, minChars, tooShort, disabled }: ChipListProps) {
  // A new entry field after each entry taken; it keeps the focus after Enter.
  const [draft, setDraft] = useState({ n: 0, focus: false });
  const [editing, setEditing] = useState<number | null>(null);
  const [hint, setHint] = useState("");
  const [focused, setFocused] = useState(false);

  /** Adds or replaces an entry; false when it was refused. */
  const put = (text: string, at: number | null): boolean => {
    const value = text.trim();
    if (value === "") {
      if (at !== null) onChange(entries.filter((_, i) => i !== at));
      return true;
    }
    if (charCount(value) < minChars) {
      setHint(tooShort ?? "");
      return false;
    }
    setHint("");
    if (entries.some((e, i) => e === value && i !== at)) return true;
    if (at === null) onChange([...entries, value]);
    else if (entries[at] !== value)
      onChange(
        entries.map((e, i) => (i === at ? value : e)),
        { from: entries[at], to: value },
      );
    return true;
  };

  return (
    <div className="lore-chips" role="group" aria-label={label}>
      {entries.map((entry, i) =>
        editing === i ? (
          <EditText
            key={`edit-${i}`}
            className="lore-chip-input"
            initial={entry}
            label={`改「${entry}」`}
            maxChars={MAX_CHIP}
            autoFocus
            onLeave={(text) => {
              if (put(text, i)) setEditing(null);
            }}
          />
        ) : (
          <span key={`${i}-${entry}`} className="lore-chip">
            <button type="button" className="lore-chip-text" title="点一下可以改" disabled={disabled} onClick={() => setEditing(i)}>
              {entry}
            </button>
            <button
              type="button"
              className="lore-chip-remove"
              aria-label={`去掉「${entry}」`}
              disabled={disabled}
              onClick={() => onChange(entries.filter((_, j) => j !== i))}
            >
              ×
            </button>
          </span>
        ),
      )}
      <EditText
        key={draft.n}
        className="lore-chip-new"
        initial=""
        label={placeholder}
        placeholder={focused || !shortPlaceholder ? placeholder : shortPlaceholder}
        maxChars={MAX_CHIP}
        disabled={disabled}
        autoFocus={draft.focus}
        onFocus={() => setFocused(true)}
        onLeave={(text) => {
          setFocused(false);
          if (text.trim() && put(text, null)) setDraft((d) => ({ n: d.n + 1, focus: false }));
        }}
        onKeyDown={(e) => {
          const field = e.currentTarget;
          if (e.key === "Enter") {
            e.preventDefault();
            if (field.value.trim() && put(field.value, null)) setDraft((d) => ({ n: d.n + 1, focus: true }));
          } else if (e.key === "Backspace" && field.value === "" && entries.length > 0) {
            e.preventDefault();
            onChange(entries.slice(0, -1));
          }
        }}
      />
      {hint && (
        <p className="lore-hint lore-chip-hint" role="status">
          {hint}
        </p>
      )}
    </div>
  );
}
