import { api, type CardFieldEntry, type CardLinkEntry, type EntityCard, type EntityField, type EntityInput, type EntityLink } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { createSaveQueue, type SaveQueue } from "../../bridge/saveQueue";
import type { TabSaveState } from "../../store/appStore";

export const UNSAVED_TEXT = "有设定还没保存成功，请稍后再试";
export const SAVE_FAILED_TEXT = "保存失败，内容还在，稍后会再试";

// Failures that the same change can never get past however often it is
// sent: the card is gone, it or its field rows changed under the editor (the
// guards travel unchanged with every retry), or the book or draft is no
// longer the one the change was typed in.
const NEVER_SAVABLE = new Set([
  "找不到这个设定，它可能已被删除",
  "设定卡已经被修改，请重新查看",
  "资料行已经被修改，请重新打开这张卡后再保存",
  "这条关联已在别处移除，请重新打开设定卡。",
  "当前打开的作品或稿件已经切换，这次操作已取消",
  "找不到这份稿，它可能已被删除",
]);

/** What the card editor hands over for a card: its input, and the links as it read them when the card opened. */
export interface CardChange {
  input: EntityInput;
  readLinks: EntityLink[];
}

/** A change that can never be written, kept so the author can copy it out. */
export interface UnsavableCard {
  cardId: number;
  input: EntityInput;
  reason: string;
}

/** The line under the card for each save state; nothing while idle or waiting. */
export function saveStateLine(state: TabSaveState): string {
  if (state === "saving") return "保存中…";
  if (state === "saved") return "已保存";
  if (state === "error") return SAVE_FAILED_TEXT;
  return "";
}

export const fieldOf = ({ key, value, fromChapter, untilChapter }: CardFieldEntry | EntityField): EntityField => ({ key, value, fromChapter, untilChapter });

export function linkOf(entry: CardLinkEntry): EntityLink {
  const { fromTitle: _title, moved, ...rest } = entry;
  return moved ? { ...rest, moved } : rest;
}

/**
 * Gives each link without an id the id of the confirmed link seen last with
 * the same field, target and from chapter, so a link the editor rebuilt is
 * matched with its stored row instead of added again.
 */
export function withLinkIds(links: readonly EntityLink[], seen: readonly EntityLink[]): EntityLink[] {
  return links.map((link) => {
    if (typeof link.id === "number") return link;
    for (let i = seen.length - 1; i >= 0; i--) {
      const s = seen[i];
      if (typeof s.id === "number" && s.field === link.field && s.targetId === link.targetId && (s.fromChapter ?? null) === (link.fromChapter ?? null)) {
        return { ...link, id: s.id };
      }
    }
    return link;
  });
}

/** The change as plain text, for copying out of a save that can never succeed. */
export function inputText(input: EntityInput): string {
  const lines = [input.name];
  if (input.aliases.length > 0) lines.push(`也叫：${input.aliases.join("、")}`);
  for (const f of input.fields) if (f.key.trim() || f.value.trim()) lines.push(`${f.key}：${f.value}`);
  if (input.notes.trim()) lines.push("", input.notes);
  return lines.join("\n");
}

export interface CardSavesOptions {
  bookPath: string;
  /** The store's current draft, read at each save. */
  draftId: () => number;
  onSaved: (cardId: number, card: EntityCard) => void;
  onStateChange: (state: TabSaveState) => void;
  onUnsavable: (lost: UnsavableCard) => void;
}

/**
 * The lore page's save queue, keyed by card id. It remembers per card what
 * the back end last confirmed (links with their ids, and fields) and sends
 * that as the save's guards; a failure that no retry can get past is taken
 * out of the queue and handed to `onUnsavable` with the change, so the typed
 * text is kept without blocking every later save and navigation.
 */
export class CardSaves {
  private readonly queue: SaveQueue<number, CardChange>;
  private readonly confirmed = new Map<number, { links: EntityLink[] | null; fields: EntityField[] }>();

  constructor(private readonly options: CardSavesOptions) {
    this.queue = createSaveQueue<number, CardChange, EntityCard>({
      save: (cardId, change) => this.save(cardId, change),
      delay: 600,
      maxWait: 2000,
      onSaved: (cardId, card) => options.onSaved(cardId, card),
      onStateChange: options.onStateChange,
      isGone: (failure) => NEVER_SAVABLE.has(errorText(failure)),
    });
  }

  /** A card was read afresh: its fields and links as read are what is confirmed now. */
  opened(card: EntityCard): void {
    this.confirmed.set(card.id, { links: null, fields: card.fields.map(fieldOf) });
  }

  /** A field edit answered the card's fields. */
  fieldsConfirmed(cardId: number, fields: readonly (CardFieldEntry | EntityField)[]): void {
    const known = this.confirmed.get(cardId);
    this.confirmed.set(cardId, { links: known?.links ?? null, fields: fields.map(fieldOf) });
  }

  change(cardId: number, change: CardChange): void {
    this.queue.change(cardId, change);
  }

  /** Writes everything pending; true when nothing stays unsaved. */
  async flush(): Promise<boolean> {
    await this.queue.flush();
    return !this.queue.hasUnsaved();
  }

  hasUnsaved(): boolean {
    return this.queue.hasUnsaved();
  }

  dispose(): void {
    this.queue.dispose();
  }

  private async save(cardId: number, { input, readLinks }: CardChange): Promise<EntityCard> {
    const known = this.confirmed.get(cardId);
    const seenLinks = known?.links ?? readLinks;
    // A card saved without being opened here guards with its input's own fields:
    // that passes only while the stored rows are what the editor shows.
    const seenFields = known?.fields ?? input.fields.map(fieldOf);
    const links = withLinkIds(input.links, seenLinks);
    const entity: EntityInput = { ...input, links, seenLinks, seenFields };
    try {
      const card = await api.saveEntity(this.options.bookPath, cardId, entity, this.options.draftId(), seenFields);
      this.confirmed.set(cardId, { links: card.links.map(linkOf), fields: card.fields.map(fieldOf) });
      return card;
    } catch (failure) {
      const reason = errorText(failure);
      if (NEVER_SAVABLE.has(reason)) this.options.onUnsavable({ cardId, input, reason });
      throw failure;
    }
  }
}
