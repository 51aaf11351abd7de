import { isModuleOn, useAppStore } from "../../../store/appStore";

/** The continuation's keys, fixed where they act: in the note panel and on the card. */
export const CONTINUE_KEYS: readonly { label: string; keys: string }[] = [
  { label: "在便签里续写这一段", keys: "Ctrl+Enter" },
  { label: "采纳续写（光标在正文里）", keys: "Tab 或 Enter" },
  { label: "停止正在生成的续写", keys: "Esc" },
  { label: "关闭便签", keys: "Esc" },
];

/** The shortcut page's list of the continuation's keys; they cannot be changed, so they are only shown. */
export function ContinueKeys() {
  const on = useAppStore((s) => isModuleOn(s.prefs, "structure") && s.prefs?.aiEnabled !== false);
  if (!on) return null;
  return (
    <section aria-label="续写的按键">
      <h2>写作页 · AI 续写</h2>
      <p className="settings-row-description">在结构旁的 ✎ 便签里写下这段想写什么，或右键结构选“续写这一段”。这些按键不能改。</p>
      {CONTINUE_KEYS.map((k) => (
        <div className="settings-row" key={k.label}>
          <div className="settings-row-text">
            <div className="settings-row-title">{k.label}</div>
          </div>
          <kbd className="shortcut-key shortcut-fixed">{k.keys}</kbd>
        </div>
      ))}
    </section>
  );
}
