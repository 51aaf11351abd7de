import { useState } from "react";
import type { MemeItem, MemeSearchAnswer } from "../../bridge/wireMemes";
import { chineseNumber, cutTitle, riskLabel } from "./memesModel";

const ROW_HEIGHT = 72;
const OVERSCAN = 6;

function Hit({ item, current, onChoose }: { item: MemeItem; current: boolean; onChoose: () => void }) {
  const marks = [item.starred && "★ 收藏", item.era, item.edited && "本地修改", item.gone && "站点已下架"].filter(Boolean).join(" · ");
  return (
    <button type="button" className="meme-hit" aria-current={current ? "true" : undefined} onClick={onChoose} style={{ height: ROW_HEIGHT }}>
      <span className="meme-hit-head">
        <b>{item.title}</b>
        <span className={`meme-risk meme-risk-${item.risk}`}>{riskLabel(item.risk)}</span>
      </span>
      <span className="meme-hit-summary">{item.summary || "暂无释义"}</span>
      {marks && <small>{marks}</small>}
    </button>
  );
}

/**
 * One page of hits. The rows are drawn only where the list is scrolled to, so
 * a large page costs what the view shows.
 */
export function MemeResults(props: {
  reply: MemeSearchAnswer | null;
  query: string;
  offset: number;
  selected: number | null;
  blockHigh: boolean;
  onChoose: (id: number) => void;
  onAdd: () => void;
  onOffset: (offset: number) => void;
}) {
  const { reply, query, offset, selected, blockHigh } = props;
  const [top, setTop] = useState(0);
  const [height, setHeight] = useState(600);
  const items = reply ? (blockHigh ? reply.items.filter((i) => i.risk < 3) : reply.items) : [];
  const from = Math.max(0, Math.floor(top / ROW_HEIGHT) - OVERSCAN);
  const to = Math.min(items.length, Math.ceil((top + height) / ROW_HEIGHT) + OVERSCAN);
  const paged = reply && (reply.nextOffset !== null || offset !== 0);
  return (
    <section className="memes-results" aria-label="词条列表">
      <p className="memes-results-head">{reply ? chineseNumber(reply.total) + " 个词条" : "正在读取…"}</p>
      {reply && reply.total === 0 ? (
        <div className="memes-none">
          <p>{query.trim() !== "" ? "没找到「" + cutTitle(query) + "」" : "这里还没有词条"}</p>
          <button type="button" onClick={props.onAdd}>
            自己添加一条
          </button>
        </div>
      ) : (
        <div
          className="memes-list"
          ref={(node) => {
            if (node && node.clientHeight && node.clientHeight !== height) setHeight(node.clientHeight);
          }}
          onScroll={(e) => setTop(e.currentTarget.scrollTop)}
        >
          <div style={{ height: items.length * ROW_HEIGHT, position: "relative" }}>
            <div style={{ transform: `translateY(${from * ROW_HEIGHT}px)` }}>
              {items.slice(from, to).map((item) => (
                <Hit key={item.id} item={item} current={item.id === selected} onChoose={() => props.onChoose(item.id)} />
              ))}
            </div>
          </div>
        </div>
      )}
      {paged && (
        <nav className="memes-pager" aria-label="词库分页">
          <button type="button" disabled={offset === 0} onClick={() => props.onOffset(Math.max(0, offset - 60))}>
            上一页
          </button>
          <button type="button" disabled={reply.nextOffset === null} onClick={() => props.onOffset(reply.nextOffset ?? offset)}>
            下一页
          </button>
        </nav>
      )}
    </section>
  );
}
