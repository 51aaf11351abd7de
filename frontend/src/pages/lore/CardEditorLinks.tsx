import { useState, type ReactNode } from "react";
import type { CardBacklink, EntityLink, EntitySummary } from "../../bridge/api";
import { EditText } from "./CardEditorText";
import { linkFields, type FieldDef, type Timeline } from "./cardFields";
import { heldLinks, inverseBacklinks, labelLimit, linkChoices, oppositeLabels, otherBacklinks, type BacklinkSource } from "./cardLinks";
import { typeLabel } from "./loreList";
import "./cardEditorLinks.css";

export interface LinksProps {
  cardId: number;
  type: string;
  links: readonly EntityLink[];
  backlinks: readonly CardBacklink[];
  cards: ReadonlyMap<number, EntitySummary>;
  timeline: Timeline | null;
  screenplay: boolean;
  unit: string;
  /** The field whose picker is to open (a taken name led here). */
  pickerField: string | null;
  onPickerShown: () => void;
  onPick: (def: FieldDef, targetId: number) => void;
  onLabel: (index: number, label: string) => void;
  onPatch: (index: number, patch: Partial<EntityLink>) => void;
  onRemove: (index: number) => void;
  onOpenCard: (id: number) => void;
  onRelationsPage?: () => void;
}

/** The relations section "关系": each built-in link field of the type with its links, and what other cards record of this one. */
export function CardLinks(props: LinksProps) {
  const { type, links, backlinks, cards } = props;
  const defs = linkFields(type);
  const nameOf = (id: number) => cards.get(id)?.name ?? "（已删除）";
  const oldRelations = type === "person" ? [] : links.map((l, i) => ({ l, i })).filter(({ l }) => l.field === "关系" || l.field === "角色关系");
  const elsewhere = otherBacklinks(backlinks, type);
  if (defs.length === 0 && oldRelations.length === 0 && elsewhere.length === 0) return null;
  return (
    <section className="lore-card-section lore-links" aria-label="关系">
      <h3>
        关系
        {type === "person" && props.onRelationsPage && (
          <button type="button" className="lore-inline" onClick={props.onRelationsPage}>
            看关系图
          </button>
        )}
      </h3>
      {defs.map((def) => (
        <LinkField key={def.key} {...props} def={def} nameOf={nameOf} />
      ))}
      {oldRelations.length > 0 && (
        <div className="lore-link-field">
          <h4>原人物关系</h4>
          <ul className="lore-link-rows">
            {oldRelations.map(({ l, i }) => (
              <li key={i}>
                {nameOf(l.targetId)} · {l.label || "（未写关系）"}
              </li>
            ))}
          </ul>
        </div>
      )}
      {elsewhere.length > 0 && (
        <div className="lore-link-field">
          <h4>别处提到</h4>
          <Collapsing
            rows={elsewhere.map((b, i) => ({
              key: `b${i}`,
              text: `${b.sourceName} ${b.field} ${b.label}`,
              node: (
                <>
                  <button type="button" className="lore-inline" onClick={() => props.onOpenCard(b.sourceId)}>
                    {b.sourceName}
                  </button>
                  <span className="lore-hint">
                    {b.field}
                    {b.label && ` · ${b.label}`}
                  </span>
                </>
              ),
            }))}
          />
        </div>
      )}
    </section>
  );
}

function LinkField(props: LinksProps & { def: FieldDef; nameOf: (id: number) => string }) {
  const { def, type, links, backlinks, timeline, nameOf } = props;
  const held = heldLinks(links, type, def, timeline);
  const theirs = inverseBacklinks(backlinks, def);
  const [picking, setPicking] = useState(false);
  const [open, setOpen] = useState<number | null>(null);
  const pickerOpen = picking || props.pickerField === def.key;
  const linked = new Set(held.map((i) => links[i].targetId));
  const rows = [
    ...held.map((i) => ({
      key: `own${i}`,
      text: `${nameOf(links[i].targetId)} ${links[i].label}`,
      node: <OwnLink {...props} index={i} open={open === i} onToggle={() => setOpen(open === i ? null : i)} />,
    })),
    ...theirs.map((b) => ({
      key: `their${b.sourceId}`,
      text: `${b.sourceName} ${b.labels.join(" ")}`,
      node: <TheirLink source={b} onOpen={props.onOpenCard} />,
    })),
  ];
  const replacing = def.single && held.length > 0;
  return (
    <div className="lore-link-field" data-link-field={def.key}>
      <h4>{def.key}</h4>
      <Collapsing rows={rows} />
      {pickerOpen ? (
        <Picker
          def={def}
          title={replacing ? `更换「${def.key}」` : `给「${def.key}」添加`}
          choices={(query) => linkChoices(props.cards.values(), def, props.cardId, linked, query)}
          onPick={(id) => {
            setPicking(false);
            props.onPickerShown();
            props.onPick(def, id);
          }}
          onClose={() => {
            setPicking(false);
            props.onPickerShown();
          }}
        />
      ) : (
        <button
          type="button"
          className="lore-inline lore-link-add"
          aria-label={replacing ? `更换「${def.key}」` : `给「${def.key}」添加`}
          onClick={() => setPicking(true)}
        >
          {replacing ? "更换" : "+ 添加"}
        </button>
      )}
    </div>
  );
}

/** One of the card's own links: the target, and its label opening the details. */
function OwnLink(props: LinksProps & { def: FieldDef; nameOf: (id: number) => string; index: number; open: boolean; onToggle: () => void }) {
  const { def, type, links, index, nameOf, timeline, screenplay, unit } = props;
  const link = links[index];
  const relation = type === "person" && def.key === "关系";
  const name = nameOf(link.targetId);
  const opposite = relation ? oppositeLabels(props.backlinks, link.targetId) : [];
  const start = link.fromChapter != null && timeline ? timeline.chapters.find((c) => c.id === link.fromChapter) : undefined;
  const startGone = link.fromChapter != null && timeline !== null && start === undefined;
  const endOffered = !def.single && !startGone && (!screenplay || relation);
  const startPosition = start?.position ?? 0;
  const untilShown = timeline?.chapters.filter((c) => c.position <= timeline.frontier) ?? [];
  return (
    <div className="lore-link">
      <button type="button" className="lore-inline lore-link-target" onClick={() => props.onOpenCard(link.targetId)} disabled={!props.cards.has(link.targetId)}>
        {name}
      </button>
      <button type="button" className="lore-link-label" aria-expanded={props.open} onClick={props.onToggle}>
        {link.label || (relation ? "未有依据" : "写说明")}
      </button>
      {relation && link.label && link.relationBasis === "inferred" && <span className="lore-badge">AI 推断</span>}
      {opposite.length > 0 && <span className="lore-hint">对方记为：{opposite.join("、")}</span>}
      {props.open && (
        <div className="lore-link-details">
          <EditText
            initial={link.label}
            label="说明"
            placeholder={def.labelHint || "说明"}
            maxChars={labelLimit(type, link.field, link.label)}
            onChange={(text) => props.onLabel(index, text)}
          />
          {startGone && (
            <label className="lore-hint-warn">
              起始{unit}已删除，请重新指定
              <select aria-label="起始章节" value="" onChange={(e) => props.onPatch(index, { fromChapter: Number(e.target.value) })}>
                <option value="">选择{unit === "章" ? "章节" : "剧集"}</option>
                {timeline?.chapters.map((c) => (
                  <option key={c.id} value={c.id}>
                    {c.title}
                  </option>
                ))}
              </select>
            </label>
          )}
          {start && <span className="lore-field-since">{start.title}起</span>}
          {link.moved && (
            <button type="button" onClick={() => props.onPatch(index, { moved: false })}>
              确认移章后的关系
            </button>
          )}
          {endOffered && (
            <label>
              到
              <select
                aria-label="到"
                value={link.untilChapter ?? ""}
                onChange={(e) => props.onPatch(index, { untilChapter: e.target.value ? Number(e.target.value) : null })}
              >
                <option value="">持续</option>
                {untilShown.map((c) => (
                  <option key={c.id} value={c.id} disabled={c.position < startPosition}>
                    {c.title}
                  </option>
                ))}
              </select>
            </label>
          )}
          <button type="button" className="lore-link-remove" onClick={() => props.onRemove(index)}>
            去掉「{name}」
          </button>
        </div>
      )}
    </div>
  );
}

function TheirLink({ source, onOpen }: { source: BacklinkSource; onOpen: (id: number) => void }) {
  return (
    <div className="lore-link lore-link-theirs" title={`记在「${source.sourceName}」的「${source.fields.join("、")}」里，点名字可前往修改`}>
      <button type="button" className="lore-inline" onClick={() => onOpen(source.sourceId)}>
        {source.sourceName}
      </button>
      {source.labels.length > 0 && <span className="lore-link-label-text">{source.labels.join("、")}</span>}
      <span className="lore-badge">对方记</span>
    </div>
  );
}

function Picker(props: { def: FieldDef; title: string; choices: (query: string) => EntitySummary[]; onPick: (id: number) => void; onClose: () => void }) {
  const [query, setQuery] = useState("");
  const found = props.choices(query);
  return (
    <div className="lore-picker" role="dialog" aria-label={props.title}>
      <EditText
        initial=""
        label={props.title}
        placeholder="搜索名字或别名"
        autoFocus
        onChange={setQuery}
        onKeyDown={(e) => {
          if (e.key === "Escape") props.onClose();
          else if (e.key === "Enter" && found[0]) props.onPick(found[0].id);
        }}
      />
      {found.length === 0 ? (
        <p className="lore-hint">还没有可选的{props.def.link.map(typeLabel).join("、")}</p>
      ) : (
        <ul className="lore-picker-list">
          {found.map((c) => (
            <li key={c.id}>
              <button type="button" onClick={() => props.onPick(c.id)}>
                {c.name}
                {c.aliases.length > 0 && <span className="lore-hint">也叫 {c.aliases.join("、")}</span>}
              </button>
            </li>
          ))}
        </ul>
      )}
      <button type="button" className="lore-inline" onClick={props.onClose}>
        取消
      </button>
    </div>
  );
}

/** A list of 5 or more shows 3 until expanded; expanded past 15 it can be filtered. */
function Collapsing({ rows }: { rows: { key: string; text: string; node: ReactNode }[] }) {
  const [expanded, setExpanded] = useState(false);
  const [filter, setFilter] = useState("");
  if (rows.length === 0) return null;
  const folded = rows.length >= 5 && !expanded;
  const needle = filter.trim().toLowerCase();
  const shown = folded ? rows.slice(0, 3) : needle ? rows.filter((r) => r.text.toLowerCase().includes(needle)) : rows;
  return (
    <div className="lore-link-rows">
      {expanded && rows.length > 15 && (
        <div className="lore-link-filter">
          <EditText initial="" label="筛选名字、字段或说明" placeholder="筛选名字、字段或说明" onChange={setFilter} />
          <span className="lore-hint">
            {shown.length} / {rows.length}
          </span>
        </div>
      )}
      {shown.map((r) => (
        <div key={r.key}>{r.node}</div>
      ))}
      {expanded && needle && shown.length === 0 && <p className="lore-hint">没有匹配的关联</p>}
      {folded && (
        <button type="button" className="lore-inline" onClick={() => setExpanded(true)}>
          展开其余 {rows.length - 3} 条
        </button>
      )}
    </div>
  );
}
