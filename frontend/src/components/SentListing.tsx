import type { ReactNode } from "react";
import "./sentListing.css";

/** One piece of what went to the model, with its length in characters. */
export interface SentLine {
  label: string;
  chars: number;
}

/**
 * What went to the model as the author reads it: a count, each piece with its
 * length, the caller's own notes (`children`), and the record itself only
 * behind a second step, "原始记录".
 */
export function SentListing({ used, empty, raw, children }: { used: SentLine[]; empty: string; raw: string; children?: ReactNode }) {
  const total = used.reduce((n, line) => n + line.chars, 0);
  return (
    <>
      <p className="continue-sent-total">{used.length > 0 ? `共 ${used.length} 项，约 ${total} 字` : empty}</p>
      {used.length > 0 && (
        <table>
          <caption>发送的内容</caption>
          <tbody>
            {used.map((line, i) => (
              <tr key={i}>
                <th scope="row">{line.label}</th>
                <td>{`${line.chars} 字`}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {children}
      <details className="continue-sent-raw">
        <summary>原始记录</summary>
        <pre>{raw}</pre>
      </details>
    </>
  );
}
