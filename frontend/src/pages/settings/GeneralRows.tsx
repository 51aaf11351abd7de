import type { Prefs } from "../../bridge/wire";
import { isModuleOn } from "../../modules";
import { useTourStore } from "../../store/tours";
import { ChoiceRow, NumberField, Row, Switch } from "./settingsControls";
import type { SettingsController } from "./settingsController";
import { fenFromYuan, shown, wholeInRange } from "./settingsModel";
import "./generalRows.css";

const LOOKS = [
  { id: "pure", name: "纯白极简" },
  { id: "glass", name: "毛玻璃分层" },
  { id: "cards", name: "大圆角卡片" },
] as const;

export interface RowsProps {
  prefs: Prefs | null;
  send: (patch: Record<string, unknown>) => void;
  settings: SettingsController;
}

/** The look of the studio: its style, light or dark, and the page a book opens on. */
export function LookRows({ prefs, send }: RowsProps) {
  const look = shown(prefs, "look");
  const lookKeys = (e: React.KeyboardEvent, index: number) => {
    const step = e.key === "ArrowRight" || e.key === "ArrowDown" ? 1 : e.key === "ArrowLeft" || e.key === "ArrowUp" ? -1 : 0;
    if (!step) return;
    e.preventDefault();
    const next = LOOKS[(index + step + LOOKS.length) % LOOKS.length];
    send({ look: next.id });
    (e.currentTarget.parentElement?.children[LOOKS.indexOf(next)] as HTMLElement | undefined)?.focus();
  };
  return (
    <>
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
      <ChoiceRow
        title="深浅"
        value={shown(prefs, "theme")}
        options={[
          { id: "auto", name: "跟随系统" },
          { id: "light", name: "浅色" },
          { id: "dark", name: "深色" },
        ]}
        onChange={(theme) => send({ theme })}
      />
      <ChoiceRow
        title="首页"
        description="自动按已有正文的章节或剧集切换。"
        value={shown(prefs, "homeView")}
        options={[
          { id: "auto", name: "自动" },
          { id: "last", name: "落笔处" },
          { id: "cast", name: "人物线" },
          { id: "wall", name: "线索墙" },
        ]}
        onChange={(homeView) => send({ homeView })}
      />
    </>
  );
}

/** Whether and how AI tidies the lore, and what it may spend. */
export function AiRows({ prefs, send, settings, configure }: RowsProps & { configure: () => void }) {
  const aiEnabled = shown(prefs, "aiEnabled");
  return (
    <>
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
        <button type="button" onClick={() => settings.resetConsent()}>
          重新显示
        </button>
      </Row>
    </>
  );
}

/** How the text is shown and helped while writing. */
export function WritingRows({ prefs, send, hasScript }: RowsProps & { hasScript: boolean }) {
  return (
    <>
      <Row title="正文里标出设定" description="人名、地名下面的淡色下划线，点一下能看设定。">
        <Switch label="正文里标出设定" on={shown(prefs, "highlight")} onChange={(on) => send({ highlight: on })} />
      </Row>
      <Row title="打字时提示设定词" description="写小说时，打出开头就能选名字或别名。Tab 补本页第一项，数字选词，Shift+Z / Shift+X 翻页，Esc 收起。">
        <Switch label="打字时提示设定词" on={prefs?.termCompletion !== false} onChange={(on) => send({ termCompletion: on })} />
      </Row>
      <ChoiceRow
        title="正文字体"
        value={shown(prefs, "proseFont")}
        options={[
          { id: "serif", name: "宋体" },
          { id: "sans", name: "黑体" },
        ]}
        onChange={(proseFont) => send({ proseFont })}
      />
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
      <ChoiceRow
        title="正文字号"
        value={shown(prefs, "fontSize")}
        options={[
          { id: "s", name: "小" },
          { id: "m", name: "中" },
          { id: "l", name: "大" },
        ]}
        onChange={(fontSize) => send({ fontSize })}
      />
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
    </>
  );
}

/** The pages' guided tours and the shortcut keys. */
export function HelpRows({ settings }: RowsProps) {
  const tourAuto = useTourStore((s) => s.auto);
  return (
    <>
      <Row title="自动显示各页说明" description="第一次打开某一页时，自动讲一遍怎么用。关掉后仍可点页面上的问号查看。">
        <Switch label="自动显示各页说明" on={tourAuto} onChange={(on) => useTourStore.getState().setAuto(on)} />
      </Row>
      <Row title="重新看一遍各页说明" description="之后打开每一页时，再自动讲一次。">
        <button type="button" onClick={() => settings.resetTours()}>
          重新开始
        </button>
      </Row>
      <Row title="快捷键" description="修改编辑和浏览等操作的键位。">
        <button type="button" onClick={() => settings.openShortcuts()}>
          打开
        </button>
      </Row>
    </>
  );
}
