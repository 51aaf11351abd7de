import { useEffect, useState } from "react";
import { invoke, subscribe } from "../../bridge";
import { goTo } from "../../store/navigation";
import { useAppStore } from "../../store/appStore";
import { ContinueKeys } from "../write/continue/ContinueKeys";
import { savePrefsPatch } from "./savePrefs";
import {
  acceleratorOf,
  conflictMessage,
  recordingHint,
  resolveShortcuts,
  listedShortcuts,
  shortcutConflict,
  shownAccelerator,
  spareRedo,
  type Overrides,
  type ShortcutAction,
} from "./shortcuts";
import "./settings.css";
import "./settingsControls.css";

const MODIFIER_KEYS = new Set(["Control", "Alt", "Shift", "Meta", "AltGraph"]);
/** The orb's actions, whose keys are registered with the whole desktop. */
const GLOBAL_ACTIONS = new Set(["inspirationClipboard", "inspirationScreen", "inspirationNote"]);

/** Why each global key could not be registered, as the orb's status reports it and its event renews it. */
function useGlobalConflicts(wanted: boolean): Record<string, string> {
  const [conflicts, setConflicts] = useState<Record<string, string>>({});
  useEffect(() => {
    if (!wanted) return;
    let live = true;
    const take = (status: unknown) => {
      const given = (status as { conflicts?: unknown } | null)?.conflicts;
      const next: Record<string, string> = {};
      if (given && typeof given === "object") for (const [id, text] of Object.entries(given)) if (typeof text === "string") next[id] = text;
      if (live) setConflicts(next);
    };
    invoke("orb_status").then(take, () => undefined);
    const stop = subscribe("inspiration-status", take);
    return () => {
      live = false;
      stop();
    };
  }, [wanted]);
  return conflicts;
}

/** While a global key is being recorded the orb lets go of its keys, so the pressed combination reaches the page. */
function useSuspendedGlobalKeys(recording: string | null) {
  const global = recording !== null && GLOBAL_ACTIONS.has(recording);
  useEffect(() => {
    if (!global) return;
    invoke("orb_record_shortcut", { recording: true }).catch(() => undefined);
    return () => void invoke("orb_record_shortcut", { recording: false }).catch(() => undefined);
  }, [global]);
}

/** What a key press while recording leads to: nothing, a message, or a change to send. */
export type RecordOutcome = { kind: "ignore" } | { kind: "message"; text: string } | { kind: "send"; text: string } | { kind: "same" };

export function recordKey(
  event: { key: string; repeat?: boolean; ctrlKey: boolean; altKey: boolean; shiftKey: boolean; metaKey: boolean; keyCode?: number; isComposing?: boolean },
  action: string,
  overrides: Overrides,
): RecordOutcome {
  if (event.repeat || MODIFIER_KEYS.has(event.key)) return { kind: "ignore" };
  const text = acceleratorOf(event, action);
  if (!text) return { kind: "message", text: "请按" + recordingHint(action) + "，或按住 Ctrl、Alt 或 Meta 再按一个键。" };
  const other = shortcutConflict(overrides, action, text);
  if (other) return { kind: "message", text: conflictMessage(text, other) };
  if (resolveShortcuts(overrides)[action] === text) return { kind: "same" };
  return { kind: "send", text };
}

export function ShortcutsPage() {
  const prefs = useAppStore((s) => s.prefs);
  const hasBook = useAppStore((s) => s.book !== null);
  const overrides = (prefs?.shortcuts ?? {}) as Overrides;
  const listed = listedShortcuts(prefs);
  const anyOverride = listed.some((a) => typeof overrides[a.id] === "string" && overrides[a.id] !== "");

  const back = () => {
    if (hasBook) void goTo("settings");
    else useAppStore.setState({ welcomeView: "settings" });
  };

  return (
    <div className="settings-page shortcuts-page">
      <header className="settings-header">
        <h1>快捷键</h1>
        <button type="button" onClick={back}>
          返回
        </button>
        <button type="button" disabled={!anyOverride} onClick={() => void savePrefsPatch({ shortcuts: Object.fromEntries(listed.map((a) => [a.id, null])) })}>
          恢复默认
        </button>
      </header>
      <ShortcutRows actions={listed} />
      <ContinueKeys />
    </div>
  );
}

/** One row per action with its key, which records a new key when pressed; `focus` names the one the focus starts on. */
export function ShortcutRows({ actions, focus }: { actions: readonly ShortcutAction[]; focus?: string }) {
  const prefs = useAppStore((s) => s.prefs);
  const [recording, setRecording] = useState<string | null>(null);
  const [message, setMessage] = useState<{ action: string; text: string } | null>(null);
  const overrides = (prefs?.shortcuts ?? {}) as Overrides;
  const bindings = resolveShortcuts(overrides);
  const spare = spareRedo(overrides);
  const stop = () => setRecording(null);
  const conflicts = useGlobalConflicts(actions.some((a) => GLOBAL_ACTIONS.has(a.id)));
  useSuspendedGlobalKeys(recording);
  return (
    <>
      {actions.map((a) => (
        <div key={a.id}>
          {a.id === "inspirationClipboard" && <h2>灵感（全局）</h2>}
          <div className="settings-row">
            <div className="settings-row-text">
              <div className="settings-row-title">{a.label}</div>
              {a.id === "redo" && spare && <div className="settings-row-description">默认也可按 {shownAccelerator(spare)}</div>}
              {conflicts[a.id] && message?.action !== a.id && (
                <div className="settings-row-description" role="alert">
                  {conflicts[a.id]}
                </div>
              )}
              {message?.action === a.id && (
                <div className="settings-row-description" role="alert">
                  {message.text}
                </div>
              )}
            </div>
            <button
              type="button"
              className="shortcut-key"
              aria-label={a.label + " 的快捷键"}
              title={recording !== a.id ? conflicts[a.id] : undefined}
              data-autofocus={focus === a.id ? true : undefined}
              onClick={() => {
                setMessage(null);
                setRecording(recording === a.id ? null : a.id);
              }}
              onBlur={stop}
              onKeyDown={(e) => {
                if (recording !== a.id) return;
                if (e.key === "Escape") return (e.preventDefault(), stop());
                if (e.key === "Tab" && !e.ctrlKey && !e.altKey && !e.metaKey) return;
                e.preventDefault();
                const outcome = recordKey(e.nativeEvent, a.id, overrides);
                if (outcome.kind === "ignore") return;
                if (outcome.kind === "message") return setMessage({ action: a.id, text: outcome.text });
                setMessage(null);
                stop();
                if (outcome.kind === "send") void savePrefsPatch({ shortcuts: { [a.id]: outcome.text } });
              }}
            >
              {recording === a.id ? "按下快捷键…" : conflicts[a.id] ? "已占用 · 改键" : shownAccelerator(bindings[a.id])}
            </button>
          </div>
        </div>
      ))}
    </>
  );
}
