import "./cardEditor.css";
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import type { CardFieldEntry, EntityCard, EntitySummary } from "../../bridge/api";
import { useAppStore } from "../../store/appStore";
import { CardBiography } from "./CardEditorBiography";
import { FieldRow, isLinkField, NewRow, RemovedNotice, type FieldRowsContext } from "./CardEditorFields";
import { CardLinks } from "./CardEditorLinks";
import { CardMaterials } from "./CardEditorMaterials";
import { FactSection } from "../facts/FactSection";
import { CardEditorFoot } from "./CardEditorFoot";
import { CardEditorHead } from "./CardEditorHead";
import { CardDraft } from "./cardDraft";
import { EditText } from "./CardEditorText";
import { EMPTY_LAYOUT, withItemText, type Biography } from "./cardBiography";
import { fieldSections, groupId, linkFields, type FieldDef } from "./cardFields";
import { heldLinks, pickLink, relabel, removeLink, updateLink } from "./cardLinks";
import type { CardChange } from "./cardSaves";
import { typeLabel, type TypeChoice } from "./loreList";

const store = () => useAppStore.getState();

export interface CardEditorProps {
  bookPath: string;
  /** The card as opened; later answers update what is shown around the typed text, never the text itself. */
  card: EntityCard;
  draftId: number;
  screenplay: boolean;
  mentions: number | null;
  cards: ReadonlyMap<number, EntitySummary>;
  /** Every change of the input, with the links as read at opening. */
  onChange: (change: CardChange) => void;
  /** A field edit answered the card's fields. */
  onFieldsEdited: (fields: CardFieldEntry[]) => void;
  onOpenCard: (id: number) => void;
  onDelete: () => void;
  /** The name or an alias changed from one text to another: the page may offer a rename through the book. */
  onRename?: (from: string, to: string) => void;
  onMentions?: () => void;
  onRelationsPage?: () => void;
  /** Switches the card page to the changes of every card. */
  onFactOverview?: () => void;
  types?: readonly TypeChoice[];
  onChangeType?: (type: string) => void;
  /** The card was just created: its name field takes the focus with the name selected. */
  created?: boolean;
}

/**
 * The card editor: the card's name, aliases, exclusions, fields, links,
 * biography and notes. The card draft holds what is edited and sends the
 * field edits; the editor renders it beside the parts of the card.
 */
export function CardEditor(props: CardEditorProps) {
  const { bookPath, card, draftId, screenplay, cards } = props;
  const cardId = card.id;
  const type = card.type;
  const unit = screenplay ? "集" : "章";
  const entries = screenplay ? "剧集" : "章节";
  const [draft] = useState(() => new CardDraft(bookPath, card));
  draft.follow({ onChange: props.onChange, onFieldsEdited: props.onFieldsEdited, onRename: props.onRename });
  const { opened, update, edit, setValue, setStart, setLinks } = draft;
  const { input, timeline, generation, busy, editError, removed, notices, focusGroup, pickerField, newRow, nameRound } = useSyncExternalStore(
    draft.subscribe,
    draft.getState,
  );
  useEffect(() => draft.loadTimeline(draftId), [draft, draftId]);
  const root = useRef<HTMLElement>(null);

  const goToName = useCallback(
    (name: string) => {
      if (isLinkField(type, name)) return draft.showPicker(name);
      const field = root.current?.querySelector<HTMLTextAreaElement>(`[data-field="${CSS.escape(name)}"] .lore-field-value textarea`);
      field?.focus();
    },
    [type, draft],
  );

  // In the novel draft a value is written as soon as it is left.
  const leaveValue = useCallback(() => {
    if (!screenplay)
      store()
        .flushPending()
        .catch(() => undefined);
  }, [screenplay]);

  const ctx: FieldRowsContext = {
    type,
    unit,
    entries,
    timeline,
    fields: input.fields,
    generation,
    busy,
    focusGroup,
    setValue,
    setStart,
    leaveValue,
    edit,
    goToName,
  };
  const sections = fieldSections(type, input.fields);
  const errorAt = (place: string) => (editError?.place === place ? editError.text : null);

  const links = input.links;
  const pick = (def: FieldDef, targetId: number) => setLinks((now) => pickLink(now, type, def, targetId, draft.getState().timeline, !screenplay));

  const [layout, setLayout] = useState(opened.biographyLayout ?? EMPTY_LAYOUT);
  const biography = (input.biography ?? opened.biography) as Biography | null;
  const relations = useMemo(() => {
    if (type !== "person") return [];
    const relation = linkFields(type).find((d) => d.key === "关系");
    const own = relation ? heldLinks(links, type, relation, timeline).map((i) => links[i]) : [];
    const nameOf = (id: number) => cards.get(id)?.name ?? "";
    return [
      ...own.filter((l) => nameOf(l.targetId)).map((l) => ({ holder: input.name, other: nameOf(l.targetId), label: l.label })),
      ...card.backlinks
        .filter((b) => b.sourceType === "person" && (b.field === "关系" || b.field === "角色关系"))
        .map((b) => ({ holder: b.sourceName, other: input.name, label: b.label })),
    ];
  }, [type, links, timeline, cards, card.backlinks, input.name]);

  return (
    <article className="lore-card lore-editor" aria-label={input.name} ref={root}>
      <CardEditorHead
        bookPath={bookPath}
        card={card}
        cards={cards}
        input={input}
        opened={opened}
        nameRound={nameRound}
        created={props.created === true}
        onName={draft.setName}
        onLeaveName={draft.leaveName}
        onAliases={(aliases, renamed) => {
          update((now) => ({ ...now, aliases }));
          if (renamed) props.onRename?.(renamed.from, renamed.to);
        }}
        onExcludes={(excludes) => update((now) => ({ ...now, excludes }))}
      />

      {sections.builtIn.length > 0 && (
        <section className="lore-card-section" aria-label={`${typeLabel(type)}资料`}>
          <h3>
            {typeLabel(type)}资料{type === "person" && <span className="lore-card-hint">现在的样子</span>}
          </h3>
          {sections.builtIn.map(({ def, group }) => (
            <FieldRow key={def.key} ctx={ctx} fieldKey={def.key} occurrence={0} group={group} own={false} error={errorAt(groupId(def.key, 0))} />
          ))}
        </section>
      )}

      <CardLinks
        cardId={cardId}
        type={type}
        links={links}
        backlinks={card.backlinks}
        cards={cards}
        timeline={timeline}
        screenplay={screenplay}
        unit={unit}
        pickerField={pickerField}
        onPickerShown={() => draft.showPicker(null)}
        onPick={pick}
        onLabel={(i, label) => setLinks((now) => relabel(now, i, label))}
        onPatch={(i, patch) => setLinks((now) => updateLink(now, i, patch))}
        onRemove={(i) => setLinks((now) => removeLink(now, i))}
        onOpenCard={props.onOpenCard}
        onRelationsPage={props.onRelationsPage}
      />

      <section className="lore-card-section" aria-label="其他资料">
        <h3>其他资料</h3>
        {[...sections.own.map((g, i) => ({ g, i })), { g: null, i: sections.own.length }].map(({ g, i }) => (
          <div key={g ? groupId(g.key, g.occurrence) : "end"} className="lore-field-slot">
            {notices
              .filter((n) => Math.min(n.at, sections.own.length) === i)
              .map((n) => (
                <RemovedNotice
                  key={n.id}
                  name={n.name}
                  changes={n.changes}
                  busy={busy}
                  error={errorAt(`notice-${n.id}`)}
                  onUndo={() =>
                    draft.restore(
                      removed.find((r) => r.id === n.id) ?? { id: n.id, key: n.name, changes: n.changes, legacyName: false },
                      undefined,
                      `notice-${n.id}`,
                    )
                  }
                />
              ))}
            {g && <FieldRow ctx={ctx} fieldKey={g.key} occurrence={g.occurrence} group={g} own error={errorAt(groupId(g.key, g.occurrence))} />}
          </div>
        ))}
        {newRow ? (
          <NewRow
            key={newRow.renaming?.id ?? "new"}
            ctx={ctx}
            typeLabel={typeLabel(type)}
            suggestions={newRow.suggestions}
            removed={removed}
            renaming={newRow.renaming}
            error={errorAt("new")}
            onRestore={(entry, name) => draft.restore(entry, name)}
            onClose={draft.closeNewRow}
          />
        ) : (
          <button type="button" className="lore-inline lore-field-add" disabled={busy} onClick={draft.openNewRow}>
            + 加一行
          </button>
        )}
      </section>

      {type === "person" && (
        <CardBiography
          bookPath={bookPath}
          layout={layout}
          biography={biography}
          relations={relations}
          onLayout={setLayout}
          onText={(key, text) => update((now) => ({ ...now, biography: withItemText((now.biography ?? opened.biography) as Biography | null, key, text) }))}
        />
      )}

      <section className="lore-card-section" aria-label="备注">
        <h3>
          备注 <span className="lore-card-hint">不发给 AI</span>
        </h3>
        <EditText
          className="lore-card-notes"
          initial={opened.notes}
          label="备注"
          multiline
          rows={4}
          onChange={(notes) => update((now) => ({ ...now, notes }))}
        />
      </section>

      <FactSection bookPath={bookPath} draftId={draftId} screenplay={screenplay} cardId={cardId} cards={cards} onOverview={props.onFactOverview} />

      <CardMaterials bookPath={bookPath} cardId={cardId} />

      <CardEditorFoot
        type={type}
        mentions={props.mentions}
        types={props.types}
        onMentions={props.onMentions}
        onChangeType={props.onChangeType}
        onDelete={props.onDelete}
      />
    </article>
  );
}
