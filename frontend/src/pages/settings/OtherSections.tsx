import { isModuleBuilt, isModuleOn } from "../../modules";
import { useAppStore } from "../../store/appStore";
import { AutostartAlert, StorageSection } from "../inspiration/InspirationStorage";
import type { RowsProps } from "./GeneralRows";
import { BlockedApps, ChoiceRow, Row, Switch } from "./settingsControls";
import { backupFolderOf, backupLastOf, switchModuleOff, type SettingsState } from "./settingsController";
import { MODULE_LATER, MODULE_ROWS, shown } from "./settingsModel";

/** The desktop inspiration catcher: the orb or the tray, and what it collects. */
export function InspirationSection({ prefs, send, onPurged }: Pick<RowsProps, "prefs" | "send"> & { onPurged?: () => void }) {
  const inspiration = prefs?.inspiration ?? {};
  const showOrb = inspiration.showOrb ?? true;
  const trayOnly = inspiration.trayOnly ?? false;
  const resident = showOrb || trayOnly;
  const blockedApps = Array.isArray(inspiration.blockedApps) ? inspiration.blockedApps : [];
  return (
    <section className="settings-section" aria-label="灵感">
      <h2>灵感</h2>
      <ChoiceRow
        title="桌面常驻"
        value={showOrb ? "orb" : trayOnly ? "tray" : "off"}
        options={[
          { id: "orb", name: "显示桌面灵感球" },
          { id: "tray", name: "隐藏到托盘，保留快捷键" },
          { id: "off", name: "关闭常驻和全局快捷键" },
        ]}
        onChange={(id) => send({ inspiration: { showOrb: id === "orb", trayOnly: id === "tray" } })}
      />
      {(
        [
          ["autostart", "开机启动"],
          ["doubleCopy", "连按两次 Ctrl+C 收录"],
          ["copyScreenshot", "截图后同时复制到剪贴板"],
        ] as const
      ).map(([key, title]) => (
        <Row key={key} title={title}>
          <Switch label={title} on={inspiration[key] === true} disabled={!resident} onChange={(on) => send({ inspiration: { [key]: on } })} />
        </Row>
      ))}
      <AutostartAlert />
      <Row title="剪贴板不收录的程序">
        <BlockedApps apps={blockedApps} send={(apps) => send({ inspiration: { blockedApps: apps } })} />
      </Row>
      <StorageSection onPurged={onPurged ?? (() => undefined)} />
    </section>
  );
}

/** Automatic backups: whether, where, when last, and one now. */
export function BackupRows({ prefs, send, settings, state }: RowsProps & { state: SettingsState }) {
  const book = useAppStore((s) => s.book);
  const backupEnabled = shown(prefs, "backupEnabled");
  const backupFolderPref = typeof prefs?.backupFolder === "string" ? prefs.backupFolder : null;
  const folder = backupFolderOf(state.backup) ?? backupFolderPref ?? "…";
  const last = backupLastOf(state.backup);
  return (
    <>
      <Row
        title="自动备份"
        description={
          backupEnabled ? (
            <>
              <span className="settings-line">有改动时每 {shown(prefs, "backupMinutes")} 分钟备份一次，关书时再备份一次。</span>
              <span className="settings-line">存到：{folder}</span>
              {last ? <span className="settings-line">上次备份：{last}。</span> : book && <span className="settings-line">这本书还没有备份过。</span>}
              <span className="settings-line">备份文件可以像书一样直接打开。</span>
            </>
          ) : (
            "已关闭。关着软件时直接复制 .dirad 文件，也是一份完整的备份。"
          )
        }
      >
        <Switch label="自动备份" on={backupEnabled} onChange={(on) => send({ backupEnabled: on })} />
      </Row>
      {backupEnabled && (
        <Row title="备份位置">
          <button type="button" onClick={() => void settings.chooseBackupFolder()}>
            换个位置
          </button>
          {book && (
            <button type="button" disabled={state.backingUp} onClick={() => void settings.backupNow(book.path, folder)}>
              {state.backingUp ? "正在备份…" : "现在备份一次"}
            </button>
          )}
        </Row>
      )}
    </>
  );
}

/** The switches of the optional modules, for every book. */
export function ModulesSection({ prefs, send, sectionRef }: RowsProps & { sectionRef: React.Ref<HTMLElement> }) {
  const aiEnabled = shown(prefs, "aiEnabled");
  return (
    <section id="settings-modules" ref={sectionRef} className="settings-section" aria-label="功能模块">
      <h2>功能模块</h2>
      <p className="settings-row-description">开关对所有书生效。关掉后会隐藏入口，已有内容会保留，随时可再打开。</p>
      {MODULE_ROWS.map((m) =>
        isModuleBuilt(m.id) ? (
          <Row
            key={m.id}
            title={m.name}
            description={
              <>
                {m.description}
                {m.cost}
                {m.cost && !aiEnabled && " AI 已关闭，开启后才能使用 AI 功能。"}
              </>
            }
          >
            <Switch
              label={m.name}
              on={isModuleOn(prefs, m.id)}
              onChange={(on) => (on ? send({ modules: { [m.id]: true } }) : void switchModuleOff(m.id, m.name))}
            />
          </Row>
        ) : (
          // Shown off and fixed: the stored switch is kept for when the pages come.
          <Row key={m.id} title={m.name} description={<>{m.description + MODULE_LATER}</>}>
            <Switch label={m.name} on={false} disabled onChange={() => undefined} />
          </Row>
        ),
      )}
    </section>
  );
}
