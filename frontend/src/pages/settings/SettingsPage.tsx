import { useEffect, useRef, useState, type ReactNode } from "react";
import { api } from "../../bridge/api";
import { pickFolder } from "../../bridge/dialogs";
import { errorText } from "../../bridge/errors";
import { isModuleOn, type ModuleKey } from "../../modules";
import { currentPage, useAppStore, type Tab } from "../../store/appStore";
import { moduleOf } from "../../store/pages";
import { useTourStore } from "../../store/tours";
import { useAiKeyGate } from "../../shell/AiKeyGate";
import { CONSENT_PREFIX, onSpendSettled } from "../../shell/aiMoney";
import { AiProbePanel } from "./AiProbePanel";
import { savePrefsPatch } from "./savePrefs";
import { fenFromYuan, MODULE_ROWS, shown, spendText, splitBlockedApps, wholeInRange } from "./settingsModel";
import "./settings.css";

const VERSION = "0.2.0";

const LOOKS = [
  { id: "pure", name: "纯白极简" },
  { id: "glass", name: "毛玻璃分层" },
  { id: "cards", name: "大圆角卡片" },
] as const;

function Row({ title, description, children }: { title: string; description?: ReactNode; children?: ReactNode }) {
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

function Switch({ label, on, disabled, onChange }: { label: string; on: boolean; disabled?: boolean; onChange: (on: boolean) => void }) {
  return (
    <button type="button" role="switch" className="settings-switch" aria-label={label} aria-checked={on} disabled={disabled} onClick={() => onChange(!on)}>
      <span className="settings-switch-knob" />
    </button>
  );
}

function Choice<T extends string>({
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

/** A number field that shows the stored value again whenever an entry is not taken. */
function NumberField(props: {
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

function backupFolderOf(status: unknown): string | null {
  const folder = (status as { folder?: unknown } | null)?.folder;
  return typeof folder === "string" && folder !== "" ? folder : null;
}

function backupLastOf(status: unknown): string | null {
  const last = (status as { last?: unknown } | null)?.last;
  return typeof last === "string" && last !== "" ? last : null;
}

function moduleTabs(tabs: Tab[], module: ModuleKey): Tab[] {
  return tabs.filter((t) => {
    const page = currentPage(t);
    return page !== undefined && moduleOf(page) === module;
  });
}

/** Switching a module off closes its tabs first and gives them back when the save fails or is undone. */
async function switchModuleOff(module: ModuleKey, name: string): Promise<void> {
  const store = useAppStore.getState;
  await store().flushPending();
  const before = store();
  const closing = moduleTabs(before.tabs, module);
  const restore = () => {
    const now = store();
    if (now.bookRevision !== before.bookRevision) return;
    const keep = now.tabs.filter((t) => !before.tabs.some((b) => b.id === t.id));
    // Pinned tabs stay among the pinned ones: the old order already has them there.
    now.activateTab([...before.tabs, ...keep], before.activeTabId ?? before.tabs[0]?.id ?? "");
  };
  const saved = await savePrefsPatch({ modules: { [module]: false } });
  if (!saved) {
    if (closing.length > 0) restore();
    return;
  }
  const text = "已关闭" + name + (closing.length > 0 ? "，相关的 " + closing.length + " 个标签已关闭" : "");
  store().showToast(text, {
    label: "撤销",
    run: () => {
      void savePrefsPatch({ modules: { [module]: true } }).then((ok) => ok && closing.length > 0 && restore());
    },
  });
}

export function SettingsPage() {
  const prefs = useAppStore((s) => s.prefs);
  const book = useAppStore((s) => s.book);
  const drafts = useAppStore((s) => s.drafts);
  // The request is taken up once this page is the one on screen.
  const pendingModules = useAppStore((s) => s.pendingSettingsModules && (s.book ? s.view === "settings" : s.welcomeView === "settings"));
  const showToast = useAppStore((s) => s.showToast);
  const { configure } = useAiKeyGate();
  const tourAuto = useTourStore((s) => s.auto);
  const [spend, setSpend] = useState<unknown>(null);
  const [backup, setBackup] = useState<unknown>(null);
  const [backingUp, setBackingUp] = useState(false);
  const modulesRef = useRef<HTMLElement>(null);
  const send = (patch: Record<string, unknown>) => void savePrefsPatch(patch);

  useEffect(() => {
    let live = true;
    const read = () =>
      void api.aiSpendToday().then(
        (spent) => live && setSpend(spent),
        () => live && setSpend(null),
      );
    read();
    const end = onSpendSettled(read);
    return () => {
      live = false;
      end();
    };
  }, []);

  const backupFolderPref = typeof prefs?.backupFolder === "string" ? prefs.backupFolder : null;
  const bookPath = book?.path ?? null;
  useEffect(() => {
    if (!bookPath) return;
    let live = true;
    api.backupStatus(bookPath).then(
      (status) => live && setBackup(status),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [bookPath, backupFolderPref]);

  useEffect(() => {
    if (!pendingModules) return;
    // After the tab panel is unhidden, or the scroll lands nowhere.
    const frame = requestAnimationFrame(() => {
      modulesRef.current?.scrollIntoView?.({ block: "start" });
      useAppStore.setState({ pendingSettingsModules: false });
    });
    return () => cancelAnimationFrame(frame);
  }, [pendingModules]);

  const look = shown(prefs, "look");
  const aiEnabled = shown(prefs, "aiEnabled");
  const backupEnabled = shown(prefs, "backupEnabled");
  const inspiration = prefs?.inspiration ?? {};
  const showOrb = inspiration.showOrb ?? true;
  const trayOnly = inspiration.trayOnly ?? false;
  const resident = showOrb || trayOnly;
  const blockedApps = Array.isArray(inspiration.blockedApps) ? inspiration.blockedApps : [];
  const hasScript = !!book && drafts.some((d) => d.kind === "script");
  const folder = backupFolderOf(backup) ?? backupFolderPref ?? "…";
  const last = backupLastOf(backup);

  const lookKeys = (e: React.KeyboardEvent, index: number) => {
    const step = e.key === "ArrowRight" || e.key === "ArrowDown" ? 1 : e.key === "ArrowLeft" || e.key === "ArrowUp" ? -1 : 0;
    if (!step) return;
    e.preventDefault();
    const next = LOOKS[(index + step + LOOKS.length) % LOOKS.length];
    send({ look: next.id });
    (e.currentTarget.parentElement?.children[LOOKS.indexOf(next)] as HTMLElement | undefined)?.focus();
  };

  const backupNow = async () => {
    if (!bookPath) return;
    setBackingUp(true);
    try {
      await useAppStore.getState().flushPending();
      const status = await api.backupNow(bookPath);
      setBackup(status);
      showToast("已备份到 " + (backupFolderOf(status) ?? folder));
    } catch (failure) {
      showToast("备份没成功：" + errorText(failure));
    } finally {
      setBackingUp(false);
    }
  };

  const openShortcuts = () => {
    if (useAppStore.getState().book) useAppStore.getState().visitPage({ view: "shortcuts" });
    else useAppStore.setState({ welcomeView: "shortcuts" });
  };

  return (
    <div className="settings-page">
      <header className="settings-header">
        <h1>设置</h1>
        <span>今天已花 {spendText(spend)}</span>
        <span>版本 {VERSION}</span>
      </header>

      <Row title="样子">
        <div role="radiogroup" aria-label="样子" className="settings-looks">
          {LOOKS.map((l, i) => (
            <button
              key={l.id}
              type="button"
              role="radio"
              aria-checked={look === l.id}
              tabIndex={look === l.id ? 0 : -1}
              className="settings-look-card"
              onClick={() => look !== l.id && send({ look: l.id })}
              onKeyDown={(e) => lookKeys(e, i)}
            >
              {l.name}
              {look === l.id && " ✓"}
            </button>
          ))}
        </div>
      </Row>
      <Row title="深浅">
        <Choice
          label="深浅"
          value={shown(prefs, "theme")}
          options={[
            { id: "auto", name: "跟随系统" },
            { id: "light", name: "浅色" },
            { id: "dark", name: "深色" },
          ]}
          onChange={(theme) => send({ theme })}
        />
      </Row>
      <Row title="首页" description="自动按已有正文的章节或剧集切换。">
        <Choice
          label="首页"
          value={shown(prefs, "homeView")}
          options={[
            { id: "auto", name: "自动" },
            { id: "last", name: "落笔处" },
            { id: "cast", name: "人物线" },
            { id: "wall", name: "线索墙" },
          ]}
          onChange={(homeView) => send({ homeView })}
        />
      </Row>
      <Row title="让 AI 整理设定" description={aiEnabled ? "让 AI 从正文里找出人物、地点等，由你确认后才记下。" : "已关闭正文整理。稿子不会交给任何服务商。"}>
        <Switch label="让 AI 整理设定" on={aiEnabled} onChange={(on) => send({ aiEnabled: on })} />
      </Row>
      <Row title="AI 服务商与 API Key" description="配置用于 AI 整理的服务商与密钥。">
        <button type="button" onClick={configure}>
          配置
        </button>
      </Row>
      <Row title="单次花费上限" description="预计超过这个金额时，先问你。">
        ¥{" "}
        <NumberField
          label="单次花费上限"
          stored={shown(prefs, "aiConfirmAboveFen")}
          format={(fen) => (fen / 100).toFixed(2)}
          min={0}
          max={42949672.95}
          step={0.01}
          accept={(text) => fenFromYuan(text, shown(prefs, "aiConfirmAboveFen"))}
          send={(aiConfirmAboveFen) => send({ aiConfirmAboveFen })}
        />
      </Row>
      <Row title="首次发送说明">
        <button
          type="button"
          onClick={() => {
            try {
              const keys = Array.from({ length: localStorage.length }, (_, i) => localStorage.key(i)).filter(
                (k): k is string => k !== null && k.startsWith(CONSENT_PREFIX),
              );
              keys.forEach((k) => localStorage.removeItem(k));
            } catch {
              // Storage off: nothing was remembered either.
            }
            showToast("下次使用付费 AI 时会重新询问");
          }}
        >
          重新显示
        </button>
      </Row>
      <Row title="正文里标出设定" description="人名、地名下面的淡色下划线，点一下能看设定。">
        <Switch label="正文里标出设定" on={shown(prefs, "highlight")} onChange={(on) => send({ highlight: on })} />
      </Row>
      <Row title="打字时提示设定词" description="写小说时，打出开头就能选名字或别名。Tab 补本页第一项，数字选词，Shift+Z / Shift+X 翻页，Esc 收起。">
        <Switch label="打字时提示设定词" on={prefs?.termCompletion !== false} onChange={(on) => send({ termCompletion: on })} />
      </Row>
      <Row title="正文字体">
        <Choice
          label="正文字体"
          value={shown(prefs, "proseFont")}
          options={[
            { id: "serif", name: "宋体" },
            { id: "sans", name: "黑体" },
          ]}
          onChange={(proseFont) => send({ proseFont })}
        />
      </Row>
      {isModuleOn(prefs, "foreshadow") && (
        <Row title="伏笔久未提及" description="距上一次提及多少章后，在本章计划中提醒。">
          <NumberField
            label="伏笔久未提及"
            stored={shown(prefs, "dormantAfter")}
            min={1}
            max={99}
            live
            accept={(text) => wholeInRange(text, 1, 99)}
            send={(dormantAfter) => send({ dormantAfter })}
          />{" "}
          章
        </Row>
      )}
      <Row title="正文字号">
        <Choice
          label="正文字号"
          value={shown(prefs, "fontSize")}
          options={[
            { id: "s", name: "小" },
            { id: "m", name: "中" },
            { id: "l", name: "大" },
          ]}
          onChange={(fontSize) => send({ fontSize })}
        />
      </Row>
      {hasScript && (
        <Row title="剧本时长估算" description="按每分钟的对白和动作字数估算。每场另加 3 秒。">
          对白{" "}
          <NumberField
            label="对白"
            stored={shown(prefs, "scriptDialogueRate")}
            min={1}
            max={3000}
            accept={(text) => wholeInRange(text, 1, 3000)}
            send={(scriptDialogueRate) => send({ scriptDialogueRate })}
          />{" "}
          动作{" "}
          <NumberField
            label="动作"
            stored={shown(prefs, "scriptActionRate")}
            min={1}
            max={3000}
            accept={(text) => wholeInRange(text, 1, 3000)}
            send={(scriptActionRate) => send({ scriptActionRate })}
          />
        </Row>
      )}
      <Row title="自动显示各页说明" description="第一次打开某一页时，自动讲一遍怎么用。关掉后仍可点每页右上角的问号查看。">
        <Switch label="自动显示各页说明" on={tourAuto} onChange={(on) => useTourStore.getState().setAuto(on)} />
      </Row>
      <Row title="重新看一遍各页说明" description="之后打开每一页时，再自动讲一次。">
        <button
          type="button"
          onClick={() => {
            const undo = useTourStore.getState().resetSeen();
            showToast("各页说明已重置", { label: "撤销", run: undo });
          }}
        >
          重新开始
        </button>
      </Row>
      <Row title="快捷键" description="修改编辑和浏览等操作的键位。">
        <button type="button" onClick={openShortcuts}>
          打开
        </button>
      </Row>

      {isModuleOn(prefs, "inspiration") && (
        <section className="settings-section" aria-label="灵感">
          <h2>灵感</h2>
          <Row title="桌面常驻">
            <Choice
              label="桌面常驻"
              value={showOrb ? "orb" : trayOnly ? "tray" : "off"}
              options={[
                { id: "orb", name: "显示桌面灵感球" },
                { id: "tray", name: "隐藏到托盘，保留快捷键" },
                { id: "off", name: "关闭常驻和全局快捷键" },
              ]}
              onChange={(id) => send({ inspiration: { showOrb: id === "orb", trayOnly: id === "tray" } })}
            />
          </Row>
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
          <Row title="剪贴板不收录的程序">
            <BlockedApps apps={blockedApps} send={(apps) => send({ inspiration: { blockedApps: apps } })} />
          </Row>
        </section>
      )}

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
          <button
            type="button"
            onClick={async () => {
              try {
                const chosen = await pickFolder();
                if (chosen) send({ backupDir: chosen });
              } catch (failure) {
                showToast(errorText(failure));
              }
            }}
          >
            换个位置
          </button>
          {book && (
            <button type="button" disabled={backingUp} onClick={() => void backupNow()}>
              {backingUp ? "正在备份…" : "现在备份一次"}
            </button>
          )}
        </Row>
      )}

      <section id="settings-modules" ref={modulesRef} className="settings-section" aria-label="功能模块">
        <h2>功能模块</h2>
        <p className="settings-row-description">开关对所有书生效。关掉后会隐藏入口，已有内容会保留，随时可再打开。</p>
        {MODULE_ROWS.map((m) => (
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
        ))}
      </section>

      {isModuleOn(prefs, "memes") && (
        <Row title="屏蔽高敏感梗" description="在词库、vu和续写中屏蔽标记为高敏感的词条。">
          <Switch label="屏蔽高敏感梗" on={prefs?.memeBlockHigh === true} onChange={(on) => send({ memeBlockHigh: on })} />
        </Row>
      )}
      <AiProbePanel />
    </div>
  );
}

function BlockedApps({ apps, send }: { apps: string[]; send: (apps: string[]) => void }) {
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
