import { useEffect, useState, type ReactNode } from "react";
import { splitBlockedApps } from "./settingsModel";
import "./settingsControls.css";

/** One setting: its title and description on the left, its control on the right. */
export function Row({ title, description, children }: { title: string; description?: ReactNode; children?: ReactNode }) {
  return (
    <div className="settings-row">
      <div className="settings-row-text">
        <div className="settings-row-title">{title}</div>
        {description && <div className="settings-row-description">{description}</div>}
      </div>
      <div className="settings-row-control">{children}</div>
    </div>
  );
}

export function Switch({ label, on, disabled, onChange }: { label: string; on: boolean; disabled?: boolean; onChange: (on: boolean) => void }) {
  return (
    <button type="button" role="switch" className="settings-switch" aria-label={label} aria-checked={on} disabled={disabled} onClick={() => onChange(!on)}>
      <span className="settings-switch-knob" />
    </button>
  );
}

export function Choice<T extends string>({
  label,
  value,
  options,
  onChange,
}: {
  label: string;
  value: string;
  options: readonly { id: T; name: string }[];
  onChange: (id: T) => void;
}) {
  return (
    <div role="radiogroup" aria-label={label} className="settings-choice">
      {options.map((o) => (
        <button key={o.id} type="button" role="radio" aria-checked={value === o.id} onClick={() => value !== o.id && onChange(o.id)}>
          {o.name}
        </button>
      ))}
    </div>
  );
}

/** A row whose only control is a choice named as the row. */
export function ChoiceRow<T extends string>({
  title,
  description,
  ...choice
}: {
  title: string;
  description?: ReactNode;
  value: string;
  options: readonly { id: T; name: string }[];
  onChange: (id: T) => void;
}) {
  return (
    <Row title={title} description={description}>
      <Choice label={title} {...choice} />
    </Row>
  );
}

/** A number field that shows the stored value again whenever an entry is not taken. */
export function NumberField(props: {
  label: string;
  stored: number;
  format?: (n: number) => string;
  min: number;
  max: number;
  step?: number;
  /** Sends while typing instead of on leaving. */
  live?: boolean;
  accept: (text: string) => number | null;
  send: (value: number) => void;
}) {
  const { stored, format = String } = props;
  const [text, setText] = useState(format(stored));
  // Only a new stored value replaces what is being typed.
  const [shownStored, setShownStored] = useState(stored);
  if (shownStored !== stored) {
    setShownStored(stored);
    setText(format(stored));
  }
  return (
    <input
      type="number"
      aria-label={props.label}
      min={props.min}
      max={props.max}
      step={props.step ?? 1}
      value={text}
      onChange={(e) => {
        setText(e.target.value);
        if (props.live) {
          const value = props.accept(e.target.value);
          if (value !== null && value !== stored) props.send(value);
        }
      }}
      onKeyDown={(e) => e.key === "Enter" && e.currentTarget.blur()}
      onBlur={() => {
        if (!props.live) {
          const value = props.accept(text);
          if (value !== null && value !== stored) props.send(value);
        }
        setText(format(stored));
      }}
    />
  );
}

/** The programs whose copies the clipboard watch skips, one list typed with commas. */
export function BlockedApps({ apps, send }: { apps: string[]; send: (apps: string[]) => void }) {
  const joined = apps.join(", ");
  const [text, setText] = useState(joined);
  useEffect(() => setText(joined), [joined]);
  return (
    <textarea
      aria-label="剪贴板不收录的程序"
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => {
        const next = splitBlockedApps(text);
        if (JSON.stringify(next) !== JSON.stringify(apps)) send(next);
        else setText(joined);
      }}
    />
  );
}
