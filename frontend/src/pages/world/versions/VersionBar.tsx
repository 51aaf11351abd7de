import type { Version } from "../model/document";

/** A kept version shown read-only over the map, with the way back and the switch. */
export function VersionBar(props: { version: Version; busy: boolean; onBack: () => void; onSwitch: () => void }) {
  const { version, busy, onBack, onSwitch } = props;
  return (
    <section className="world-panel world-version" aria-label="旧样子">
      <h3>{version.title} · 只读</h3>
      <p>续写仍用现在的正式设定。</p>
      <button type="button" onClick={onBack}>
        看现在
      </button>
      <button type="button" disabled={busy} onClick={onSwitch}>
        换回来
      </button>
    </section>
  );
}
