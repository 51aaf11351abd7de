import type { Affinity } from "../../bridge/wireFacts";

/**
 * The words of relations: the levels a pair can stand at, the kinds of
 * relation a label or a quote names, and the words that undo a statement.
 */

export const LEVELS: readonly Affinity[] = ["hostile", "strained", "neutral", "friendly", "close"];
export const LEVEL_NAMES: Record<Affinity, string> = { hostile: "敌对", strained: "紧张", neutral: "无法认定", friendly: "信任", close: "亲近" };

export interface Kind {
  key: string;
  aliases: string[];
  name: string;
  level: Affinity;
  /** Matched against the normalised label. */
  namePattern: RegExp;
  /** Matched against the quote. */
  proof: RegExp;
}

export const KINDS: Kind[] = [
  {
    key: "hostility",
    aliases: ["hostility", "enmity", "hostile"],
    name: "敌对",
    level: "hostile",
    namePattern: /^(?:持续|公开|正式)?(?:敌对|敌视|对立|(?:成为)?(?:仇敌|仇人|敌人|宿敌|死敌)|反目成仇)$/u,
    proof: /(?:自此|从此|从今(?:以后)?|今后).{0,14}(?:为敌|敌对|势不两立|不共戴天)|(?:视.{0,14}为|成为|变成)(?:了)?(?:仇敌|死敌|宿敌)|势不两立|反目成仇/u,
  },
  {
    key: "truce",
    aliases: ["truce", "ceasefire", "armistice"],
    name: "停战",
    level: "neutral",
    namePattern: /^(?:暂时|短暂|暂且|正式)?(?:停战|休战|停火)$/u,
    proof: /(?:同意|答应|约定|达成|签署|宣布).{0,16}(?:停战|休战|停火)|(?:双方|两人)(?:正式|就此)?(?:休战|停战|停火)/u,
  },
  {
    key: "alliance",
    aliases: ["alliance", "ally"],
    name: "同盟",
    level: "friendly",
    namePattern: /^(?:正式)?(?:同盟|结盟|结为同盟|盟友|结为盟友|互为盟友)$/u,
    proof:
      /结盟|结为(?:同盟|盟友)|互为盟友|(?:订下|签下|结成)盟约|(?:从此|自此|从(?:今日|今天|此时)起|今后).{0,20}(?:盟友|同盟)|(?:你我|我们|两人|双方)(?:已|就)?是盟友/u,
  },
  {
    key: "affinity",
    aliases: ["affinity", "closeness", "close", "intimacy"],
    name: "亲近",
    level: "close",
    namePattern: /^(?:关系|彼此|开始)?(?:亲近|亲密|亲密无间|亲友|挚友|恋人|知己)$/u,
    proof: /(?:结为|成了|成为|已是)(?:亲友|挚友|恋人|知己)|(?:从此|自此|日渐|逐渐|彼此愈发|关系).{0,9}(?:亲近|亲密)/u,
  },
  {
    key: "distancing",
    aliases: ["distancing", "distance", "aloofness"],
    name: "疏远",
    level: "strained",
    namePattern: /^(?:(?:日渐|渐渐|开始|逐渐)?(?:疏远|冷淡)|不再亲近)$/u,
    proof: /(?:从此|自此|日渐|逐渐|渐渐|开始).{0,9}(?:疏远|冷淡)|不再亲近/u,
  },
  {
    key: "fallingout",
    aliases: ["fallingout", "estrangement"],
    name: "决裂",
    level: "hostile",
    namePattern: /^(?:公开|正式)?(?:决裂|绝交|割席|断绝关系)$/u,
    proof:
      /(?:与.{1,16}|就此|正式|从此)(?:决裂|绝交)|一刀两断|割袍断义|割席断交|恩断义绝|(?:断绝|断了).{0,10}(?:关系|来往|情分)|今后.{0,12}(?:各走各的路|不相往来)/u,
  },
  {
    key: "reconciliation",
    aliases: ["reconciliation", "reconcile", "neutral", "easing"],
    name: "和解",
    level: "neutral",
    namePattern: /^(?:正式|关系)?(?:和解|缓和|言归于好|冰释前嫌)$/u,
    proof: /言归于好|冰释前嫌|(?:双方|两人|彼此)(?:已经|终于|就此)?和解|(?:握手|同意|答应)(?:当场|就此)?和解|关系.{0,6}缓和/u,
  },
  {
    key: "rivalry",
    aliases: ["rivalry", "rivals"],
    name: "较劲",
    level: "strained",
    namePattern: /^(?:较劲|互相较劲|互不服气|互为对手)$/u,
    proof: /谁也不服谁|互不服气|互为对手|(?:自此|从此).{0,8}(?:较劲|对手)/u,
  },
  {
    key: "trust",
    aliases: ["trust", "confidence", "friendly"],
    name: "信任",
    level: "friendly",
    namePattern: /^(?:重新|开始|选择|完全|彼此|互相|相互|从此)?(?:信任|信赖)$/u,
    proof: /(?:从此|自此|以后|终于|开始|重新|彼此|互相|相互).{0,10}(?:信任|信赖|只信)|不再.{0,7}怀疑/u,
  },
  {
    key: "distrust",
    aliases: ["distrust", "mistrust"],
    name: "不信任",
    level: "strained",
    namePattern: /^(?:从此|开始)?(?:不再|再也不|不)(?:相信|信任)$/u,
    proof: /(?:从此|以后|再也|不再).{0,8}(?:不再信|不相信|不信任|不信|信任|相信)/u,
  },
  {
    key: "suspicion",
    aliases: ["suspicion", "suspect"],
    name: "怀疑",
    level: "strained",
    namePattern: /^(?:开始|持续|一直|心存|暗中)?怀疑$/u,
    proof: /(?:从此|自此|一直|始终|开始).{0,10}(?:怀疑|起疑|疑心)/u,
  },
  {
    key: "tension",
    aliases: ["tension", "strained"],
    name: "紧张",
    level: "strained",
    namePattern: /^(?:关系|彼此|互相|相互)?(?:紧张|戒备|防备)$/u,
    proof: /关系.{0,7}紧张|(?:彼此|互相|相互|两人都|双方都)(?:仍|开始|一直)?(?:戒备|防备)|相互提防/u,
  },
];

export const HEDGE =
  /假装|佯装|传闻|据说|听说|如果|倘若|考虑|提议|打算|想要|也许|恐怕|可能|似乎|愿不愿|愿否|要不要|是否|可否|能否|[?？]|(?:拒绝|不同意|没有|并未|尚未|未曾|不愿|不肯|不会).{0,14}(?:结盟|同盟|停战|休战|停火|和解)/u;
const BANTER = /拌嘴|斗嘴|打趣|调侃|玩笑话|开玩笑|闹着玩/u;
const PRETENCE = /假意|违心|假扮|冒名|身不由己|不由自主|被迫|奉命|操控|操纵|被[^。！？\n]{0,18}(?:控制|附身|夺舍|胁迫|强迫)|(?:受|遭)[^。！？\n]{0,12}胁迫/u;
export const FIGHT = /^(?:威胁)?(?:追杀|围杀|刺杀|袭击|偷袭|反击|设局反击|生死对抗|搏斗|贴身肉搏|厮杀|以命相搏|死斗|伏击|交战)/u;
export const COOPERATION = /^(?:暂时|临时|一时|权宜)?(?:联手|合作|合力|共同迎敌|并肩|互帮|协力|援助)|^改口称/u;
export const CONTACT = /抱紧|抱住|拥抱|相拥|搂抱|牵手|递信|递药/u;
export const insincere = (text: string) => BANTER.test(text) || PRETENCE.test(text);

export const kindByName = (n: string) => KINDS.find((k) => k.namePattern.test(n));
export const kindByKey = (key: string | null) => {
  const k = key === null ? "" : normalised(key);
  return k ? KINDS.find((x) => x.aliases.includes(k)) : undefined;
};

/** NFKC, trimmed, lower case, without white space, punctuation or symbols. */
export const normalised = (text: string) =>
  text
    .normalize("NFKC")
    .trim()
    .toLowerCase()
    .replace(/[\s\p{P}\p{S}]/gu, "");

export function levelOfLabel(label: string, relationKey: string | null = null): Affinity | null {
  const n = normalised(label);
  for (const level of LEVELS) if (LEVEL_NAMES[level] === n) return level;
  return (kindByName(n) ?? kindByKey(relationKey))?.level ?? null;
}
