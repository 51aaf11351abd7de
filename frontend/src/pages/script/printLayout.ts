// What a printed episode or draft holds, as plain lines the print sheet lays out.
import type { EpisodeArchitecture, EpisodeScene, ScriptEpisode } from "../../bridge/wireScriptPage";
import { EMPTY_LAYOUT, itemText, SECTIONS, visibleItems, type Biography } from "../lore/cardBiography";

export interface PrintScene {
  number: string;
  place: string;
  cast: string;
  lines: string[];
}

export interface PrintEpisode {
  heading: string;
  scenes: PrintScene[];
}

export interface PrintSheet {
  title: string;
  logline?: string;
  people?: { name: string; lines: string[] }[];
  episodes: PrintEpisode[];
}

const CIRCLED = "①②③④⑤⑥⑦⑧⑨⑩⑪⑫⑬⑭⑮⑯⑰⑱⑲⑳";
const castMark = (i: number) => (i < 20 ? CIRCLED[i] : `${i + 1}.`);
const TRANSITIONS = new Set(["快切", "黑屏切一下"]);

const hasHeading = (scene: EpisodeScene) => !scene.id.startsWith("unheaded") || scene.heading !== "";

function speakerOf(scene: EpisodeScene, card: number): string | undefined {
  const block = scene.blocks.find((b) => b.type === "speech" && b.entityId === card);
  return block?.text.split(/[：:]/)[0];
}

function castLine(scene: EpisodeScene, cardNames: Map<number, string>): string {
  const names: string[] = [];
  for (const ref of scene.cast) {
    const name = (typeof ref === "number" ? (cardNames.get(ref) ?? speakerOf(scene, ref)) : ref)?.trim();
    if (name && !names.includes(name)) names.push(name);
  }
  return names.map((n, i) => `${castMark(i)} ${n}`).join("、");
}

function blockLine(type: string, text: string): string {
  if (type === "action") return "▲" + text;
  if (type === "transition" && TRANSITIONS.has(text.trim())) return `【${text.trim()}】`;
  return text;
}

export function printScenes(scenes: EpisodeScene[], episodeNumber: number, cardNames: Map<number, string>): PrintScene[] {
  let headed = 0;
  return scenes.map((scene) => {
    const lines = scene.blocks.filter((b) => b.text.trim() !== "").map((b) => blockLine(b.type, b.text));
    if (!hasHeading(scene)) return { number: "", place: "", cast: "", lines };
    headed += 1;
    const slug = scene.slug ? ` ${scene.slug.time} ${scene.slug.place}` : "";
    return { number: `${episodeNumber}-${headed}`, place: `地点：${scene.heading || "场景"}${slug}`, cast: `人物：${castLine(scene, cardNames)}`, lines };
  });
}

const CHINESE = "零一二三四五六七八九";
function chineseNumber(n: number): string {
  if (n < 10) return CHINESE[n];
  if (n < 20) return "十" + (n % 10 ? CHINESE[n % 10] : "");
  if (n < 100) return CHINESE[Math.floor(n / 10)] + "十" + (n % 10 ? CHINESE[n % 10] : "");
  return String(n);
}

/** "第3集", keeping a title that already is that heading (in either kind of digits), else appending it. */
export function episodeHeading(title: string, position: number): string {
  const heads = [`第${position}集`, `第${chineseNumber(position)}集`];
  if (heads.some((h) => title === h || title.startsWith(h + " · "))) return title;
  const rest = title.replace(/^第[0-9零一二三四五六七八九十百]+集\s*(·\s*)?/, "").trim();
  return rest ? `${heads[0]} · ${rest}` : heads[0];
}

export function episodeSheet(episode: ScriptEpisode, position: number, cardNames: Map<number, string>): PrintSheet {
  return { title: episode.title, episodes: [{ heading: "", scenes: printScenes(episode.scenes, position, cardNames) }] };
}

/** One paragraph per biography section with filled items, in the order of the draft's layout. */
export function peopleOf(architecture: Pick<EpisodeArchitecture, "people" | "biographyLayout">): { name: string; lines: string[] }[] {
  const items = visibleItems(architecture.biographyLayout ?? EMPTY_LAYOUT);
  return architecture.people.map((person) => ({
    name: person.fullName || person.name,
    lines: SECTIONS.flatMap(({ id, label }) => {
      const filled = items
        .filter((i) => i.section === id)
        .map((i) => [i.label, itemText(person as Biography, i.key).trim()] as const)
        .filter(([, text]) => text !== "");
      return filled.length > 0 ? [`${label}：${filled.map(([l, t]) => `${l} ${t}`).join("；")}`] : [];
    }),
  }));
}

export function draftSheet(title: string, episodes: ScriptEpisode[], cardNames: Map<number, string>): PrintSheet {
  const architecture = episodes[0]?.architecture ?? null;
  return {
    title,
    ...(architecture ? { logline: architecture.logline, people: peopleOf(architecture) } : {}),
    episodes: episodes.map((e, i) => ({ heading: episodeHeading(e.title, i + 1), scenes: printScenes(e.scenes, i + 1, cardNames) })),
  };
}
