import "./cardEditor.css";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  api,
  type CardFieldEdit,
  type CardFieldEntry,
  type EntityCard,
  type EntityField,
  type EntityInput,
  type EntityLink,
  type EntitySummary,
  type RemovedField,
} from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { useAppStore } from "../../store/appStore";
import { CardBiography } from "./CardEditorBiography";
import { FieldRow, isLinkField, NewRow, RemovedNotice, type FieldRowsContext } from "./CardEditorFields";
import { CardLinks } from "./CardEditorLinks";
import { CardMaterials } from "./CardEditorMaterials";
import { CardEditorFoot } from "./CardEditorFoot";
import { CardEditorHead, UNNAMED } from "./CardEditorHead";
import { EditText } from "./CardEditorText";
import { EMPTY_LAYOUT, withItemText, type Biography } from "./cardBiography";
import {
  fieldGroups,
  fieldSections,
  groupId,
  linkFields,
  nameTaken,
  setGroupStart,
  setGroupValue,
  timelineOf,
  type FieldDef,
  type Timeline,
} from "./cardFields";
import { heldLinks, pickLink, relabel, removeLink, updateLink } from "./cardLinks";
import { fieldOf, linkOf, type CardChange } from "./cardSaves";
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
  types?: readonly TypeChoice[];
  onChangeType?: (type: string) => void;
  /** The card was just created: its name field takes the focus with the name selected. */
  created?: boolean;
}

function inputOf(card: EntityCard): EntityInput {
  const { name, notes, aliases, excludes } = card;
  return { name, notes, aliases, excludes, fields: card.fields.map(fieldOf), links: card.links.map(linkOf) };
}

interface Notice {
  id: number;
  name: string;
  changes: number;
  /** The place among the own lines where the removed line stood. */
  at: number;
}

/**
 * The card editor: the card's name, aliases, exclusions, fields, links,
 * biography and notes. Plain edits become a new input handed to the page's
 * save queue; adding, renaming, removing and restoring an own field line are
 * sent at once, after every pending save, and their answer becomes the
 * fields. While a field edit runs, typed changes are held back and handed on
 * after it, so a save never goes out with the fields from before the edit.
 */
export function CardEditor(props: CardEditorProps) {
  const { bookPath, card, draftId, screenplay, cards } = props;
  const cardId = card.id;
  const type = card.type;
  const unit = screenplay ? "集" : "章";
  const entries = screenplay ? "剧集" : "章节";
  const latestProps = useRef(props);
  latestProps.current = props;

  const [opened] = useState(card);
  const readLinks = useMemo(() => opened.links.map(linkOf), [opened]);
  const [input, setInput] = useState<EntityInput>(() => inputOf(opened));
  const inputNow = useRef(input);
  const editing = useRef(false);
  const held = useRef(false);

  const handOn = useCallback(
    (next: EntityInput) => {
      inputNow.current = next;
      setInput(next);
      if (editing.current) held.current = true;
      else latestProps.current.onChange({ input: next, readLinks });
    },
    [readLinks],
  );
  const update = useCallback((change: (now: EntityInput) => EntityInput) => handOn(change(inputNow.current)), [handOn]);

  const [timeline, setTimeline] = useState<Timeline | null>(null);
  const timelineNow = useRef<Timeline | null>(null);
  const [generation, setGeneration] = useState(0);
  useEffect(() => {
    let live = true;
    api.listVolumes(bookPath, draftId).then(
      (volumes) => {
        if (!live) return;
        timelineNow.current = timelineOf(volumes);
        setTimeline(timelineNow.current);
        setGeneration((g) => g + 1);
      },
      (failure) => live && store().showToast(errorText(failure)),
    );
    return () => {
      live = false;
    };
  }, [bookPath, draftId]);

  // Field edits: one at a time, their failure shown where they were made.
  const [busy, setBusy] = useState(false);
  const [editError, setEditError] = useState<{ place: string; text: string } | null>(null);
  const [removed, setRemoved] = useState<RemovedField[]>([]);
  const [notices, setNotices] = useState<Notice[]>([]);
  const [focusGroup, setFocusGroup] = useState<string | null>(null);
  const [pickerField, setPickerField] = useState<string | null>(null);
  const root = useRef<HTMLElement>(null);

  // The name a restored entry had, read before the answer drops it from the trash.
  const known = useRef({ removed, notices });
  known.current = { removed, notices };
  const entryName = (id: number) => known.current.removed.find((r) => r.id === id)?.key ?? known.current.notices.find((n) => n.id === id)?.name ?? "";

  const edit = useCallback(
    async (change: CardFieldEdit, place: string): Promise<boolean> => {
      if (editing.current) return false;
      editing.current = true;
      setBusy(true);
      setEditError(null);
      try {
        await store().flushPending();
        const restoredName = change.type === "restore" ? entryName(change.id) : "";
        const answer = await api.editCardField(bookPath, cardId, change);
        const fields = answer.fields.map(fieldOf);
        const before = fieldSections(type, inputNow.current.fields).own.findIndex((g) => groupId(g.key, g.occurrence) === place);
        inputNow.current = { ...inputNow.current, fields };
        setInput(inputNow.current);
        setRemoved(answer.removed);
        latestProps.current.onFieldsEdited(answer.fields);
        setGeneration((g) => g + 1);
        if (change.type === "remove" && answer.archived !== null) {
          const changes = answer.removed.find((r) => r.id === answer.archived)?.changes ?? 0;
          setNotices((now) => [...now, { id: answer.archived!, name: change.key || "未命名的一行", changes, at: Math.max(0, before) }]);
        }
        if (change.type === "restore") setNotices((now) => now.filter((n) => n.id !== change.id));
        const shownName = change.type === "add" ? change.name.trim() : change.type === "restore" ? (change.name?.trim() ?? restoredName) : null;
        setFocusGroup(shownName === null ? null : lastGroupOf(fields, shownName));
        return true;
      } catch (failure) {
        setEditError({ place, text: errorText(failure) });
        return false;
      } finally {
        editing.current = false;
        setBusy(false);
        if (held.current) {
          held.current = false;
          latestProps.current.onChange({ input: inputNow.current, readLinks });
        }
      }
    },
    [bookPath, cardId, type, readLinks],
  );

  const [newRow, setNewRow] = useState<{ suggestions: string[] | null; renaming: RemovedField | null } | null>(null);
  const openNewRow = () => {
    setNewRow({ suggestions: null, renaming: null });
    api.cardFieldOptions(bookPath, cardId).then(
      (options) => {
        setRemoved(options.removed);
        setNewRow((now) => (now ? { ...now, suggestions: options.suggestions } : now));
      },
      (failure) => setEditError({ place: "new", text: errorText(failure) }),
    );
  };

  const restore = (entry: RemovedField, name?: string, place = "new") => {
    if (name === undefined && !entry.legacyName && nameTaken(entry.key, type, inputNow.current.fields)) {
      setNewRow({ suggestions: null, renaming: entry });
      return;
    }
    void edit(name === undefined ? { type: "restore", id: entry.id } : { type: "restore", id: entry.id, name }, place).then((done) => {
      if (done && place === "new") setNewRow(null);
    });
  };

  const goToName = useCallback(
    (name: string) => {
      if (isLinkField(type, name)) return setPickerField(name);
      const field = root.current?.querySelector<HTMLTextAreaElement>(`[data-field="${CSS.escape(name)}"] .lore-field-value textarea`);
      field?.focus();
    },
    [type],
  );

  const setValue = useCallback(
    (key: string, occurrence: number, value: string) =>
      update((now) => {
        const group = fieldGroups(now.fields).find((g) => g.key === key && g.occurrence === occurrence);
        return { ...now, fields: setGroupValue(now.fields, group, key, value, timelineNow.current) };
      }),
    [update],
  );
  const setStart = useCallback(
    (index: number, chapterId: number) => update((now) => ({ ...now, fields: setGroupStart(now.fields, index, chapterId) })),
    [update],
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
  const setLinks = (change: (now: EntityLink[]) => EntityLink[]) => update((now) => ({ ...now, links: change(now.links) }));
  const pick = (def: FieldDef, targetId: number) => setLinks((now) => pickLink(now, type, def, targetId, timelineNow.current, !screenplay));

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

  // The name: blank becomes "未命名"; a real change of name is offered for a rename through the book.
  const lastName = useRef(opened.name);
  const [nameRound, setNameRound] = useState(0);
  const leaveName = (text: string) => {
    let name = text.trim();
    if (name === "") {
      name = UNNAMED;
      update((now) => ({ ...now, name }));
      setNameRound((r) => r + 1);
    }
    const before = lastName.current;
    lastName.current = name;
    if (name !== before && name !== UNNAMED && before !== UNNAMED) props.onRename?.(before, name);
  };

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
        onName={(name) => update((now) => ({ ...now, name }))}
        onLeaveName={leaveName}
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
        onPickerShown={() => setPickerField(null)}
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
                    restore(removed.find((r) => r.id === n.id) ?? { id: n.id, key: n.name, changes: n.changes, legacyName: false }, undefined, `notice-${n.id}`)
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
            onRestore={(entry, name) => restore(entry, name)}
            onClose={() => setNewRow(null)}
          />
        ) : (
          <button type="button" className="lore-inline lore-field-add" disabled={busy} onClick={openNewRow}>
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

/** The group of a name whose rows come last: where an added or restored line lands. */
function lastGroupOf(fields: readonly EntityField[], name: string): string | null {
  let found: string | null = null;
  let last = -1;
  for (const g of fieldGroups(fields)) {
    const end = g.rows[g.rows.length - 1];
    if (g.key === name && end > last) {
      last = end;
      found = groupId(g.key, g.occurrence);
    }
  }
  return found;
}
