// The start screen of a book without a map: a blank canvas, a map the model
// lays out from a few sentences, or a picture underneath.
import { useState } from "react";
import type { BoardCard, NewCard, WorldDocument } from "../../../bridge/wireWorld";
import type { WorldAiRequest } from "../../../bridge/wireWorldAi";
import { initialTicks, layoutDocument, layoutHasShape, MAX_IDEA, readMapAnswer, type MapLayout } from "./mapAnswer";
import { WorldAiButton } from "./WorldAiButton";
import "./ai.css";

const PICTURES = "image/png,image/jpeg,image/webp,image/gif,image/bmp";

export function StartScreen(props: {
  bookPath: string;
  cards: readonly BoardCard[];
  nextId: number;
  busy: boolean;
  onBlank: () => void;
  onImport: (file: File | undefined) => void;
  onLayout: (world: WorldDocument, create: NewCard[]) => void;
}) {
  const { bookPath, cards, nextId, busy, onBlank, onImport, onLayout } = props;
  const [choice, setChoice] = useState<"pick" | "ai">("pick");
  if (choice === "ai") return <AiMap bookPath={bookPath} cards={cards} nextId={nextId} busy={busy} onBack={() => setChoice("pick")} onLayout={onLayout} />;
  return (
    <>
      <h2>先有一张地图</h2>
      <p>哪种都行，以后随时能换。</p>
      <div className="world-start-choices">
        <button type="button" disabled={busy} onClick={onBlank}>
          <strong>创建空白</strong>
          <span>从空白画布开始标地点</span>
        </button>
        <button type="button" disabled={busy} onClick={() => setChoice("ai")}>
          <strong>
            由 AI 生成 <em className="world-start-badge">推荐</em>
          </strong>
          <span>说几句，AI 摆好位置再画</span>
        </button>
        <label className="world-start-import">
          <strong>自己导入图像</strong>
          <span>垫在下面，往上标</span>
          <small>只作底图，图片留在这本书里。</small>
          <input type="file" accept={PICTURES} disabled={busy} onChange={(e) => onImport(e.target.files?.[0])} />
        </label>
      </div>
    </>
  );
}

function AiMap(props: {
  bookPath: string;
  cards: readonly BoardCard[];
  nextId: number;
  busy: boolean;
  onBack: () => void;
  onLayout: (world: WorldDocument, create: NewCard[]) => void;
}) {
  const { bookPath, cards, nextId, busy, onBack, onLayout } = props;
  const [idea, setIdea] = useState("");
  const [style, setStyle] = useState<"sketch" | "paper">("sketch");
  const [layout, setLayout] = useState<MapLayout | null>(null);
  const [ticked, setTicked] = useState<Set<number>>(new Set());

  const request = (): WorldAiRequest => ({
    task: "map",
    input: { idea: idea.trim(), places: cards.filter((c) => c.type === "place").map((c) => ({ id: c.id, name: c.name })) },
  });

  const back = (
    <button type="button" className="world-start-back" onClick={onBack}>
      ‹ 重新选
    </button>
  );

  if (layout) {
    const toggle = (i: number) =>
      setTicked((before) => {
        const next = new Set(before);
        if (next.has(i)) next.delete(i);
        else next.add(i);
        return next;
      });
    return (
      <section className="world-ai-map" aria-label="AI 排的地图">
        {back}
        <h2>哪些留下？</h2>
        <LayoutPreview layout={layout} ticked={ticked} />
        <p>AI 新起的名字默认不留。确认后，每一处都能改。</p>
        <ul className="world-ai-places">
          {layout.places.map((p, i) => (
            <li key={`${p.name}-${i}`}>
              <label>
                <input type="checkbox" checked={ticked.has(i)} onChange={() => toggle(i)} />
                {p.name}
                {p.card === null ? "（新）" : ""}
              </label>
            </li>
          ))}
        </ul>
        {layout.unsure.length > 0 && (
          <ul className="world-ai-unsure">
            {layout.unsure.map((u, i) => (
              <li key={i}>待定 · {u}</li>
            ))}
          </ul>
        )}
        <button type="button" onClick={() => setLayout(null)}>
          改构思
        </button>
        <button
          type="button"
          disabled={busy || !layoutHasShape(layout, ticked)}
          onClick={() => {
            const made = layoutDocument(layout, ticked, style, nextId);
            onLayout(made.world, made.create);
          }}
        >
          就用这张
        </button>
      </section>
    );
  }

  return (
    <section className="world-ai-map" aria-label="AI 排的地图">
      {back}
      <label className="world-ai-idea">
        这片地方是什么样的？
        <textarea value={idea} maxLength={MAX_IDEA} rows={6} placeholder="写下地名、方位和山河走向…" onChange={(e) => setIdea(e.target.value)} />
      </label>
      <fieldset className="world-ai-style">
        <legend>底图样式</legend>
        {(
          [
            ["sketch", "淡彩"],
            ["paper", "旧纸"],
          ] as const
        ).map(([value, label]) => (
          <label key={value}>
            <input type="radio" name="world-ai-style" checked={style === value} onChange={() => setStyle(value)} />
            {label}
          </label>
        ))}
      </fieldset>
      <WorldAiButton
        bookPath={bookPath}
        request={request}
        activity="排一张地图"
        disabled={!idea.trim() || busy}
        onAnswer={(answer) => {
          // Read against the cards the request named.
          const read = readMapAnswer(answer, cards);
          setLayout(read);
          setTicked(initialTicks(read));
        }}
      >
        排一张地图
      </WorldAiButton>
    </section>
  );
}

/** A small picture of the laid-out board: terrain lines and the ticked places. */
function LayoutPreview({ layout, ticked }: { layout: MapLayout; ticked: ReadonlySet<number> }) {
  const colour: Record<string, string> = { land: "#c9b98f", wetland: "#7fa39a", river: "#5b8fc7", ridge: "#8a6e4b" };
  return (
    <svg className="world-ai-preview" viewBox="0 0 1000 640" role="img" aria-label="地图预览">
      <rect width="1000" height="640" className="world-ai-preview-sea" />
      {layout.terrain.map((t, i) => {
        const points = t.points.map(([x, y]) => `${x},${y}`).join(" ");
        return t.role === "land" || t.role === "wetland" ? (
          <polygon key={i} points={points} fill={colour[t.role]} opacity={0.7} />
        ) : (
          <polyline key={i} points={points} fill="none" stroke={colour[t.role]} strokeWidth={t.role === "ridge" ? 10 : 6} strokeLinecap="round" />
        );
      })}
      {layout.places.map((p, i) => (
        <g key={i} opacity={ticked.has(i) ? 1 : 0.35}>
          <circle cx={p.point[0]} cy={p.point[1]} r={8} fill="#b5442f" />
          <text x={p.point[0]} y={p.point[1] + 30} textAnchor="middle" fontSize={24} className="world-ai-preview-name">
            {p.name}
          </text>
        </g>
      ))}
    </svg>
  );
}
