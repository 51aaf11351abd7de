import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { isModuleBuilt, isModuleOn } from "../../modules";
import { useAiKeyGate } from "../../shell/AiKeyGate";
import { useAppStore } from "../../store/appStore";
import { AiProbePanel } from "./AiProbePanel";
import { AiRows, HelpRows, LookRows, WritingRows, type RowsProps } from "./GeneralRows";
import { BackupRows, InspirationSection, ModulesSection } from "./OtherSections";
import { savePrefsPatch } from "./savePrefs";
import { Row, Switch } from "./settingsControls";
import { SettingsController } from "./settingsController";
import { spendText } from "./settingsModel";
import "./settings.css";

const VERSION = "0.2.0";

export function SettingsPage() {
  const prefs = useAppStore((s) => s.prefs);
  const book = useAppStore((s) => s.book);
  const drafts = useAppStore((s) => s.drafts);
  // The request is taken up once this page is the one on screen.
  const pendingModules = useAppStore((s) => s.pendingSettingsModules && (s.book ? s.view === "settings" : s.welcomeView === "settings"));
  const { configure } = useAiKeyGate();
  const [settings] = useState(() => new SettingsController());
  const state = useSyncExternalStore(settings.subscribe, settings.getState);
  const modulesRef = useRef<HTMLElement>(null);
  const send = (patch: Record<string, unknown>) => void savePrefsPatch(patch);

  useEffect(() => settings.followSpend(), [settings]);

  const backupFolderPref = typeof prefs?.backupFolder === "string" ? prefs.backupFolder : null;
  const bookPath = book?.path ?? null;
  // A new folder gives a new status.
  useEffect(() => (bookPath ? settings.readBackup(bookPath) : undefined), [settings, bookPath, backupFolderPref]);

  useEffect(() => {
    if (!pendingModules) return;
    // After the tab panel is unhidden, or the scroll lands nowhere.
    const frame = requestAnimationFrame(() => {
      modulesRef.current?.scrollIntoView?.({ block: "start" });
      useAppStore.setState({ pendingSettingsModules: false });
    });
    return () => cancelAnimationFrame(frame);
  }, [pendingModules]);

  const rows: RowsProps = { prefs, send, settings };
  const hasScript = !!book && drafts.some((d) => d.kind === "script");
  return (
    <div className="settings-page">
      <header className="settings-header">
        <h1>设置</h1>
        <span>今天已花 {spendText(state.spend)}</span>
        <span>版本 {VERSION}</span>
      </header>
      <LookRows {...rows} />
      <AiRows {...rows} configure={configure} />
      <WritingRows {...rows} hasScript={hasScript} />
      <HelpRows {...rows} />
      {isModuleBuilt("inspiration") && isModuleOn(prefs, "inspiration") && <InspirationSection {...rows} />}
      <BackupRows {...rows} state={state} />
      <ModulesSection {...rows} sectionRef={modulesRef} />
      {isModuleOn(prefs, "memes") && (
        <Row title="屏蔽高敏感梗" description="在词库、vu和续写中屏蔽标记为高敏感的词条。">
          <Switch label="屏蔽高敏感梗" on={prefs?.memeBlockHigh === true} onChange={(on) => send({ memeBlockHigh: on })} />
        </Row>
      )}
      <AiProbePanel />
    </div>
  );
}
