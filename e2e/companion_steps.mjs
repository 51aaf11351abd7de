// What the companion's end-to-end tests share: the model's scripted replies
// and the author's steps in the panel of a page.

export const USAGE = { hit: 0, miss: 300, output: 40 };

/** A whole answer of the model: text and, when given, calls of tools. */
export const chat = (content, toolCalls, usage = USAGE) => ({
  route: "chat",
  chat: { content, usage, ...(toolCalls ? { toolCalls } : {}) },
});

/** A call of a tool; `args` given as text are sent as they are. */
export const callOf = (id, name, args) => ({
  id,
  name,
  arguments: typeof args === "string" ? args : JSON.stringify(args),
});

/** The panel's parts and the author's steps on the page `page()` answers. */
export function companionSteps(page) {
  const panel = () => page().getByRole("region", { name: "AI vu" });
  const box = () => panel().getByRole("textbox", { name: "给vu留言" });
  const approval = (on = page()) =>
    on.getByRole("dialog", { name: "确认 AI 操作" });
  /** Agrees to the price and the consent the approval on `on` asks. */
  const agree = (on = page()) =>
    approval(on)
      .getByRole("button", { name: /同意并开始|开始/ })
      .first()
      .click();
  /** Sends a message through the send button. */
  async function send(text) {
    await box().fill(text);
    await panel().getByRole("button", { name: /发送/ }).click();
  }
  return { panel, box, approval, agree, send };
}
