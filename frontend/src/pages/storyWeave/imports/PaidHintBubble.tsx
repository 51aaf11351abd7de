import { priceText } from "../../../shell/CostApproval";
import type { HintView, PaidHints } from "./paidHints";

/** The price bubble of a paid frame button, below the button in the main window. */
export function PaidHintBubble({ view, hints }: { view: HintView; hints: PaidHints | null }) {
  const { rect, content } = view;
  return (
    <div
      className="cost-preview weave-paid-hint"
      data-paid-hint=""
      style={{ position: "fixed", left: rect.x, top: rect.y + rect.height + 8 }}
      onPointerEnter={() => hints?.keep()}
      onPointerLeave={() => hints?.leave()}
    >
      {content.kind === "missing" && <p>还没配置 AI Key</p>}
      {content.kind === "loading" && <p>正在估算费用…</p>}
      {content.kind === "failed" && <p>暂时估不出费用</p>}
      {content.kind === "quote" && (
        <>
          <p className="cost-preview-price">
            {priceText(content.quote)}
            {content.quote.approximate && <small> 经验值</small>}
          </p>
          {content.quote.basis && <p>{content.quote.basis}</p>}
          {content.over && <p>超过单次上限</p>}
        </>
      )}
    </div>
  );
}
