import type { Receipt } from "../../../bridge/wireContinue";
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
  const total = receipt.used.reduce((n, line) => n + line.chars, 0);
  return (
    <details className="continue-sent">
      <summary>查看发送的资料</summary>
      <p className="continue-sent-total">{receipt.used.length > 0 ? `共 ${receipt.used.length} 项，约 ${total} 字` : "只发送了写作要求"}</p>
      {receipt.used.length > 0 && (
        <table>
          <caption>发送的内容</caption>
          <tbody>
            {receipt.used.map((line, i) => (
              <tr key={i}>
                <th scope="row">{line.label}</th>
                <td>{`${line.chars} 字`}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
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
      <details className="continue-sent-raw">
        <summary>原始记录</summary>
        <pre>{JSON.stringify(receipt, null, 2)}</pre>
      </details>
    </details>
  );
}
