import type { Receipt } from "../../../bridge/wireContinue";
import { SentListing } from "../../../components/SentListing";
import "./continue.css";

/** Why a piece stayed out, as the author reads it; `sent` when part of it went. */
export function reasonText(reason: string, sent: boolean): string {
  if (reason === "为空") return "没有内容";
  if (reason === "预算") return sent ? "超出上限，截短了" : "超出上限，没带上";
  return reason;
}

/**
 * What a run sends the model, as the author reads it: each piece with its
 * length, what stayed out and why, the world era drawn on; the record itself
 * only behind a second step.
 */
export function SentMaterial({ receipt }: { receipt: Receipt }) {
  return (
    <details className="continue-sent">
      <summary>查看发送的资料</summary>
      <SentListing used={receipt.used} empty="只发送了写作要求" raw={JSON.stringify(receipt, null, 2)}>
        {receipt.world && (
          <p className="continue-sent-world">{`世界观：${receipt.world.title}${receipt.world.when ? `（${receipt.world.when}）` : ""}${receipt.world.sent ? "" : " · 未带入"}`}</p>
        )}
        {receipt.omitted.length > 0 && (
          <table>
            <caption>没有带上的</caption>
            <tbody>
              {receipt.omitted.map((line, i) => (
                <tr key={i}>
                  <th scope="row">{line.label}</th>
                  <td>
                    {reasonText(
                      line.reason,
                      receipt.used.some((u) => u.label === line.label && u.chars > 0),
                    )}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </SentListing>
    </details>
  );
}
