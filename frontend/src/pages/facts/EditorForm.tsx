import type { ReactNode } from "react";
import { openPage } from "../../store/navigation";
import type { Page } from "../../store/pages";

/** What a save of an editor's form leads to: a message, nothing to do, or something to send. */
export type SaveOutcome<T> = { error: string } | { close: true } | T;

/**
 * The form of a fact or relation editor: Enter in a field saves unless a
 * command is running, and the footer holds the one 保存 button. `save` checks
 * the form; its message is shown, an unchanged form just closes.
 */
export function EditorForm<T extends object>(props: {
  label?: string;
  busy: boolean;
  save: () => SaveOutcome<T>;
  onSend: (out: T) => void;
  onClose: () => void;
  onMessage: (text: string) => void;
  children: ReactNode;
}) {
  const submit = () => {
    const out = props.save();
    if ("error" in out) props.onMessage(out.error);
    else if ("close" in out) props.onClose();
    else props.onSend(out);
  };
  return (
    <form
      className="fact-editor"
      aria-label={props.label}
      onSubmit={(e) => {
        e.preventDefault();
        if (!props.busy) submit();
      }}
    >
      {props.children}
      <footer>
        <button type="submit" className="button is-primary" disabled={props.busy}>
          保存
        </button>
      </footer>
    </form>
  );
}

/** The chapter number of an edit, with the chapter's title (or why there is none) beside it. */
export function ChapterField(props: { label: string; min: number; value: string; onChange: (text: string) => void; hint: string }) {
  // Where the opening is allowed it shows as an empty field that says so, not as a chapter "0".
  const opening = props.min === 0;
  return (
    <label>
      {props.label}
      <input
        type="number"
        min={opening ? 1 : props.min}
        max={99999}
        value={opening && props.value.trim() === "0" ? "" : props.value}
        placeholder={opening ? "开头" : undefined}
        onChange={(e) => props.onChange(opening && e.target.value.trim() === "" ? "0" : e.target.value)}
      />
      <small>{props.hint}</small>
    </label>
  );
}

/** A link out of an editor to another page; the editor closes first. */
export function OpenLink(props: { busy: boolean; to: Page; onClose: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      className="button is-link"
      disabled={props.busy}
      onClick={() => {
        props.onClose();
        void openPage(props.to);
      }}
    >
      {props.children}
    </button>
  );
}
