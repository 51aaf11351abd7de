import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import type { HomePerson, WallItem } from "../../bridge/wireHome";
import type { Unit } from "./homeModel";
import {
  AXIS_Y,
  CHART_HEIGHT,
  CHART_WIDTH,
  chartGeometry,
  metaLine,
  personSummary,
  PIN_PLACES,
  pinIcon,
  pinKindLabel,
  splitTitle,
  threadPath,
  type HeaderFacts,
} from "./figures";

type Popover = "closed" | "preview" | "pinned";

/** Places the popover against the button inside the page's box, less a margin. */
function placePopover(button: HTMLElement, pop: HTMLElement, box: HTMLElement) {
  const margin = 8;
  const area = box.getBoundingClientRect();
  const left = area.left + margin;
  const right = area.right - margin;
  const top = area.top + margin;
  const bottom = area.bottom - margin;
  pop.style.maxWidth = `${Math.max(0, right - left)}px`;
  pop.style.maxHeight = `${Math.max(0, bottom - top)}px`;
  const b = button.getBoundingClientRect();
  const outside = b.bottom < top || b.top > bottom || b.right < left || b.left > right;
  pop.style.visibility = outside ? "hidden" : "visible";
  const p = pop.getBoundingClientRect();
  const x = b.left + p.width > right ? b.right - p.width : b.left;
  const below = b.bottom + margin;
  const above = b.top - margin - p.height;
  const y = below + p.height > bottom && above >= top ? above : below;
  pop.style.left = `${Math.max(left, x)}px`;
  pop.style.top = `${y}px`;
}

export interface BookHeaderProps extends HeaderFacts {
  title: string;
  draftTitle: string;
  /** The home page's box, which the popover keeps inside. */
  boxRef: RefObject<HTMLElement | null>;
}

/** The book's name and counts; hovering, focusing or clicking shows the full title. */
export function BookHeader({ title, draftTitle, boxRef, ...facts }: BookHeaderProps) {
  const { name, subtitle } = splitTitle(title);
  const meta = metaLine(facts);
  const [state, setState] = useState<Popover>("closed");
  const button = useRef<HTMLButtonElement>(null);
  const pop = useRef<HTMLDivElement>(null);
  const timer = useRef<number | null>(null);
  const clearTimer = () => {
    if (timer.current !== null) window.clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => clearTimer, []);

  const enter = (e: React.PointerEvent) => {
    if (e.pointerType === "touch") return;
    clearTimer();
    if (state === "closed") timer.current = window.setTimeout(() => setState((s) => (s === "closed" ? "preview" : s)), 220);
  };
  const leave = (e: React.PointerEvent) => {
    if (e.pointerType === "touch") return;
    clearTimer();
    if (state === "preview") timer.current = window.setTimeout(() => setState((s) => (s === "preview" ? "closed" : s)), 140);
    else if (state === "closed") clearTimer();
  };

  const open = state !== "closed";
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      setState("closed");
    };
    const onPress = (e: PointerEvent) => {
      const target = e.target as Node;
      if (!button.current?.contains(target) && !pop.current?.contains(target)) setState("closed");
    };
    window.addEventListener("keydown", onKey, true);
    document.addEventListener("pointerdown", onPress, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      document.removeEventListener("pointerdown", onPress, true);
    };
  }, [open]);

  const place = useCallback(() => {
    if (button.current && pop.current && boxRef.current) placePopover(button.current, pop.current, boxRef.current);
  }, [boxRef]);
  useLayoutEffect(() => {
    if (!open) return;
    place();
    const watcher = new ResizeObserver(place);
    for (const el of [button.current, pop.current, boxRef.current]) if (el) watcher.observe(el);
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    return () => {
      watcher.disconnect();
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
    };
  }, [open, place, boxRef]);

  return (
    <>
      <button
        ref={button}
        type="button"
        className="home-book"
        aria-label={`当前作品：${title}`}
        aria-expanded={open}
        onPointerEnter={enter}
        onPointerLeave={leave}
        onFocus={(e) => {
          if (e.currentTarget.matches(":focus-visible")) setState((s) => (s === "closed" ? "preview" : s));
        }}
        onBlur={(e) => {
          if (!pop.current?.contains(e.relatedTarget as Node | null)) setState("closed");
        }}
        onClick={() => {
          clearTimer();
          setState((s) => (s === "pinned" ? "closed" : "pinned"));
        }}
      >
        <span className="home-book-name">{name}</span>
        {subtitle && <span className="home-book-subtitle">{subtitle}</span>}
        <span className="home-book-meta">{meta}</span>
      </button>
      {open &&
        createPortal(
          <div ref={pop} className="home-book-popover" role="tooltip" onPointerEnter={enter} onPointerLeave={leave}>
            <strong>{title}</strong>
            <span>{meta}</span>
            <span>{draftTitle}</span>
          </div>,
          document.body,
        )}
    </>
  );
}

export interface PeopleChartProps {
  columns: number[];
  people: HomePerson[];
  currentOrdinal: number | null;
  unit: Unit;
}

/** Who was mentioned in the latest written chapters, one line per person. */
export function PeopleChart({ columns, people, currentOrdinal, unit }: PeopleChartProps) {
  const g = chartGeometry(columns, people, currentOrdinal, unit);
  return (
    <figure className="home-chart">
      <figcaption>
        人物线 <small>正文提及</small>
      </figcaption>
      <svg viewBox={`0 0 ${CHART_WIDTH} ${CHART_HEIGHT}`} aria-hidden="true">
        {g.guideX !== null && <line className="home-chart-guide" x1={g.guideX} y1={8} x2={g.guideX} y2={AXIS_Y} />}
        {g.rows.map((row) => (
          <g key={row.person.id} className="home-chart-person" style={{ color: row.colour }} data-person={row.person.name}>
            <text x={16} y={row.y - 21} className="home-chart-name">
              {row.person.name}
            </text>
            {row.lastLabel && (
              <text x={640} y={row.y - 21} textAnchor="end" className="home-chart-last">
                {row.lastLabel}
              </text>
            )}
            {row.path && <path d={row.path} fill="none" stroke="currentColor" strokeWidth={17} strokeLinecap="round" className="home-chart-line" />}
            {row.points.map((p, i) => (
              <circle key={i} cx={p.x} cy={p.y} r={6} fill="var(--surface)" stroke="currentColor" strokeWidth={3} />
            ))}
          </g>
        ))}
        <line className="home-chart-axis" x1={16} y1={AXIS_Y} x2={640} y2={AXIS_Y} />
        {g.columns.map((col) => (
          <text
            key={col.ordinal}
            x={col.x}
            y={521}
            textAnchor="middle"
            className={col.current ? "home-chart-ordinal is-current" : "home-chart-ordinal"}
            aria-current={col.current ? "true" : undefined}
          >
            {col.ordinal}
          </text>
        ))}
      </svg>
      <ul className="home-sr">
        {people.map((person) => (
          <li key={person.id}>{personSummary(person, columns.length, unit)}</li>
        ))}
      </ul>
    </figure>
  );
}

const ICONS: Record<string, ReactNode> = {
  clue: (
    <>
      <rect x="3" y="5" width="18" height="14" rx="2" />
      <path d="M3 7l9 6 9-6" />
    </>
  ),
  person: (
    <>
      <circle cx="12" cy="8" r="4" />
      <path d="M4 21c0-4.4 3.6-7 8-7s8 2.6 8 7" />
    </>
  ),
  place: (
    <>
      <path d="M12 21s-7-6.4-7-12a7 7 0 0 1 14 0c0 5.6-7 12-7 12z" />
      <circle cx="12" cy="9" r="2.5" />
    </>
  ),
  item: (
    <>
      <path d="M3 7.5 12 3l9 4.5v9L12 21l-9-4.5z" />
      <path d="M3 7.5 12 12l9-4.5M12 12v9" />
    </>
  ),
  ability: <path d="M13 2 4 14h7l-1 8 9-12h-7z" />,
  faction: (
    <>
      <path d="M5 21V4" />
      <path d="M5 4h12l-2 4 2 4H5" />
    </>
  ),
  rule: (
    <>
      <path d="M6 3h9l4 4v14H6z" />
      <path d="M9 11h7M9 15h7" />
    </>
  ),
  other: (
    <>
      <circle cx="6" cy="12" r="1.5" />
      <circle cx="12" cy="12" r="1.5" />
      <circle cx="18" cy="12" r="1.5" />
    </>
  ),
  tag: (
    <>
      <path d="M3 12V4h8l10 10-8 8z" />
      <circle cx="7.5" cy="8.5" r="1.5" />
    </>
  ),
};

/** Up to five pins around the current chapter, each tied to it by a thread. */
export function ClueWall({ clues, children }: { clues: WallItem[]; children: ReactNode }) {
  const pins = clues.slice(0, PIN_PLACES.length);
  return (
    <section className="home-wall" aria-label="线索墙">
      <svg className="home-wall-threads" viewBox="0 0 100 100" preserveAspectRatio="none" aria-hidden="true">
        {pins.map((pin, k) => {
          const [x, y] = PIN_PLACES[k];
          return (
            <path
              key={k}
              d={threadPath(x, y)}
              fill="none"
              stroke="currentColor"
              vectorEffect="non-scaling-stroke"
              strokeDasharray={pin.kind === "clue" ? "6 6" : undefined}
              data-kind={pin.kind}
            />
          );
        })}
      </svg>
      <div className="home-wall-centre">{children}</div>
      {pins.map((pin, k) => {
        const [x, y, turn] = PIN_PLACES[k];
        const icon = pinIcon(pin.kind);
        return (
          <div key={k} className={pin.kind === "clue" ? "home-pin is-clue" : "home-pin"} style={{ left: `${x}%`, top: `${y}%`, rotate: `${turn}deg` }}>
            {icon && (
              <svg className="home-pin-icon" viewBox="0 0 24 24" aria-hidden="true" data-icon={icon}>
                {ICONS[icon]}
              </svg>
            )}
            <b title={pin.title}>{pin.title}</b>
            <small>{pinKindLabel(pin.kind)}</small>
          </div>
        );
      })}
    </section>
  );
}
