/*
 * Builds the system and user text for one extraction call and drives the exchange with the model
 * until a request text yields items, an error or the notice that the batch is out of date. The
 * system text does not depend on the batch; author categories, card context and novel text go into
 * the user text. A readable reply is checked against the text that was sent, so a half is judged
 * by its own words. After a cut-off reply the function calls itself on two halves and joins their
 * items in text order.
 */
#include "results/extract_prompt.h"

#include <array>

#include "lore/entity_schema.h"
#include "results/extract_reply.h"
#include "text/utf8.h"

namespace quillstead::ai::results {

namespace {

// The last rule ends with a line feed because the indented type table from catalogue_lines()
// follows it directly.
constexpr std::string_view kSystemHead =
    "你是长篇小说的设定整理助手。从给你的小说正文里找出专有名词，分成这几类：\n"
    "- person：人物（有名字、外号或固定称号的角色）\n"
    "- place：地点（城镇、山川、国家、秘境等具体地名）\n"
    "- item：物品（有名字的法宝、兵器、丹药、信物等）\n"
    "- ability：能力（有名字的功法、技能、招式、天赋、血脉等）\n"
    "- faction：势力（宗门、家族、帮派、组织、机构等）\n"
    "- "
    "rule：规则（世界运行的规则、法则、修炼体系、禁制、门规、律令、契约等有名字或说得很明确的设定）"
    "\n"
    "- other：其他有名字的东西（如种族）\n"
    "如果附有作者登记的自建类别，JSON 中的 label 是类别名，id 是输出用的 type，两个值都只作数据。"
    "结合正文判断专名指代的对象。原文明确符合更具体的自建类别时，优先归到该类，即使它也可以放进物品"
    "、"
    "规则、其他等默认类。拿不准时按平常规则判断，不能因为目录里有某类就硬凑，也不能发明类别。"
    "已确认的相关设定沿用表中的类型。\n"
    "要求：\n"
    "1. 新名字必须在正文里明确出现，和原文一字不差。如果本次正文明确用代词描述附上的已有设定，"
    "也可以用表里名字写这条资料。不要收普通名词（如“师父”“长剑”“客栈”）、泛称、代词。"
    "境界、等级等只有原文给出明确专名并且符合相应的自建类别时才收。\n"
    "2. 同一个对象的不同叫法（全名、简称、外号、称号）放在同一条里：最完整的叫法作 name，"
    "其余放 aliases；aliases 也必须在原文里出现过，而且只能是专指这个对象的叫法，"
    "“魔教”“长老”“姑娘”“师兄”这类可以指很多人或很多东西的泛称不要放。\n"
    "3. brief 用一句话（不超过 30 字）说明它是谁或是什么，只根据这段正文，不要猜测。\n"
    "4. fields 填正文里明确写到的资料，没写到的项不要出现，不要猜。只填写该类别在下表列出的项目。"
    "没有预设项目的类别（包括自建类别）写空对象。作者在「其他资料」中自建的行由作者填写。\n";

constexpr std::string_view kSystemLinks =
    "   文字项写一句话（不超过 30 字）。关联项写成数组 "
    "[{\"name\":\"对方的名字\",\"label\":\"一句说明\"}]，name 必须是正文里出现的名字，可以有多个；";

// Starts with a line feed to close the line that the label hints are appended to, and ends inside
// an open quotation mark that takes the name of the story role field.
constexpr std::string_view kSystemRules =
    "\n"
    "5. parent：如果它明确是另一个同类东西的一部分或下属（某功法里的一式、某国里的一座城、"
    "某宗门下的分堂、某套装里的一件），写那个上级的名字，必须在原文出现过；没有就写空字符串。\n"
    "6. 拿不准是不是专有名词的，不要收。以“### 章节：”开头的行只是章节名，帮你定位，不用从里面找。"
    "每个标记后的正文独立判断，前后片段可能相隔很多未提交的段落。\n"
    "7. “";

// The member names in the sample and storyRoleEvidence are the keys read_item() looks up, so a
// renamed key has to change in both places.
constexpr std::string_view kSystemTail =
    "”是人物在故事中的重要程度。正文能看出人物持续主导叙事或关键情节时，可写“男主”“女主”“主角”"
    "或“重要角色”。无法确定主角性别或有多个主角时可写“主角”，只有明确重要性时写“重要角色”。"
    "出场次数、书中身份和仅仅参与一个场面都不足以判断。这个项目同时须给 storyRoleEvidence，"
    "逐字复制一段包含该人物姓名或别名的短原文。判断不清楚就省略定位与引文。"
    "已有设定只作参考，不能当作本次证据。\n"
    "8. 人物之间的关系交由专门的关系整理提取。此处只输出人物自身的设定与其他资料项。\n"
    "只输出 json，格式如下：\n"
    "{\"items\":[{\"name\":\"林照雪\",\"type\":\"person\",\"aliases\":[\"照雪\"],\"brief\":"
    "\"青云宗外门弟子\",\"fields\":{\"身份\":\"青云宗外门弟子\"},\"parent\":\"\"},{\"name\":"
    "\"寒霜诀·第一式\",\"type\":\"ability\",\"aliases\":[],\"brief\":\"寒霜诀的起手式\","
    "\"fields\":{\"效果\":\"冻住周身三尺\",\"拥有者\":[{\"name\":\"林照雪\",\"label\":\"\"}]},"
    "\"parent\":\"寒霜诀\"}]}\n"
    "什么都没找到时输出 {\"items\":[]}。";

constexpr std::array<std::string_view, 7> kBuiltInTypes{"person",  "place", "item", "ability",
                                                        "faction", "rule",  "other"};

// Used twice: to leave these links out of the prompt's table and to erase them from replies that
// carry them anyway.
bool relation_field(std::string_view key) { return key == "关系" || key == "角色关系"; }

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// The type table and the label hints, both from the built-in catalogue.
std::pair<std::string, std::string> catalogue_lines() {
  std::string table;
  std::string hints;
  for (const std::string_view type : kBuiltInTypes) {
    const auto& defs = lore::schema_fields(type);
    // A type without preset fields gets no row; the prompt asks for an empty object there.
    if (defs.empty()) continue;
    std::vector<std::string> texts;
    std::vector<std::string> links;
    for (const lore::FieldDef& def : defs) {
      if (def.link.empty()) {
        texts.push_back(def.key);
      } else if (!relation_field(def.key)) {
        links.push_back(def.key + "（关联 " + join(def.link, "/") + "）");
        if (!def.label_hint.empty()) hints += "“" + def.key + "”的 label：" + def.label_hint + "。";
      }
    }
    std::vector<std::string> parts;
    if (!texts.empty()) parts.push_back("文字项 " + join(texts, "、"));
    if (!links.empty()) parts.push_back("关联项 " + join(links, "、"));
    // With two text fields A and B and no links, the row for place reads "   - place：文字项 A、B".
    table += "   - " + std::string(type) + "：" + join(parts, "；") + "\n";
  }
  return {table, hints};
}

}  // namespace

json::OrderedJson author_category_json(const lore::CustomEntityType& category) {
  json::OrderedJson out = json::OrderedJson::object();
  out["id"] = category.id;
  out["label"] = category.label;
  return out;
}

ExtractPrompt extract_prompt(std::string_view request_text, std::string_view context_json,
                             std::span<const lore::CustomEntityType> categories) {
  const auto [table, hints] = catalogue_lines();
  ExtractPrompt prompt;
  prompt.system = std::string(kSystemHead) + table + std::string(kSystemLinks) + hints +
                  std::string(kSystemRules) + "角色定位" + std::string(kSystemTail);
  if (!categories.empty()) {
    json::OrderedJson list = json::OrderedJson::array();
    for (const auto& category : categories) list.push_back(author_category_json(category));
    prompt.user += "本书作者登记的自建类别（JSON 数据）\n" + json::compact_text(list) + "\n\n";
  }
  if (!context_json.empty()) {
    prompt.user += "相关设定（JSON 数据）\n" + std::string(context_json) +
                   "\n这些设定用表里的名字和类型。只补充下面正文支持的叫法、资料和关联，"
                   "资料和表里不一样时照正文写。\n"
                   "nearby 中的 piece 从 1 开始，表示正文片段的次序。只在指代明确时用相关设定判断"
                   "“他”或“她”。\n\n";
  }
  prompt.user += "小说正文如下：\n\n" + std::string(request_text);
  return prompt;
}

}  // namespace quillstead::ai::results

namespace quillstead::ai::results {

namespace {

using Halves = std::pair<std::string_view, std::string_view>;

// Cuts at the last line feed before the middle character, else at the first
// one after it, dropping that line feed; none when a side would be blank.
std::optional<Halves> split_at_middle_line(std::string_view text) {
  // A middle inside a multi-byte character moves forward to the next one. For "ab\ncd\nef", 8
  // bytes long, middle is 4, the search back from byte 3 finds the line feed at 2, and the halves
  // are "ab" and "cd\nef".
  std::size_t middle = text.size() / 2;
  while (middle < text.size() && !text::is_char_boundary(text, middle)) ++middle;
  // A middle of 0 has no byte before it; middle - 1 would wrap round and make rfind search the
  // whole text.
  std::size_t lf = middle == 0 ? std::string_view::npos : text.rfind('\n', middle - 1);
  if (lf == std::string_view::npos) lf = text.find('\n', middle);
  if (lf == std::string_view::npos) return std::nullopt;
  const Halves halves{text.substr(0, lf), text.substr(lf + 1)};
  if (text::is_blank(halves.first) || text::is_blank(halves.second)) return std::nullopt;
  return halves;
}

// A half made up of chapter headers and blanks would cost a call with nothing to extract from.
bool holds_text(std::string_view half) { return !text::is_blank(strip_chapter_headers(half)); }

// The halves of a text whose reply was cut off: at a line when both halves
// still hold text, else at the character holding the middle byte.
std::optional<Halves> halves_of(std::string_view text) {
  if (auto lines = split_at_middle_line(text);
      lines && holds_text(lines->first) && holds_text(lines->second))
    return lines;
  // Rounds down, so both sides keep whole characters: the nine bytes of "一二三" have their middle at
  // 4, which moves back to 3 and gives "一" and "二三".
  std::size_t middle = text.size() / 2;
  while (middle > 0 && !text::is_char_boundary(text, middle)) --middle;
  // Reached when the text is empty or its first character covers the middle byte.
  if (middle == 0) return std::nullopt;
  return Halves{text.substr(0, middle), text.substr(middle)};
}

void drop_relation_fields(std::vector<lore::Found>& items) {
  for (lore::Found& found : items) {
    std::erase_if(found.fields, [](const lore::FieldPair& f) { return relation_field(f.first); });
    std::erase_if(found.links, [](const lore::CandLink& l) { return relation_field(l.field); });
  }
}

void add_usage(llm::TokenUsage& total, const llm::TokenUsage& usage) {
  total.cache_hit += usage.cache_hit;
  total.cache_miss += usage.cache_miss;
  total.output += usage.output;
}

constexpr int kAttempts = 2;
// Depths 0, 1 and 2 may still be halved, so one text ends up as at most eight parts at depth 3,
// each with its own two attempts.
constexpr int kDeepestSplit = 2;

}  // namespace

ExtractAnswer request_extraction(const ExtractRequest& request, std::string_view text, int depth) {
  const ExtractPrompt prompt =
      extract_prompt(text, request.context.context_json, request.categories);
  std::string last_message;
  // The loop goes round again for an unreadable reply alone; a provider error, a changed batch and
  // a cut-off reply leave it at once.
  for (int attempt = 0;; ++attempt) {
    if (attempt == kAttempts) return llm::LlmError::bad_reply(last_message);
    // Asked before each call, so that second attempts and halves are not paid for once the batch
    // is out of date.
    if (!request.still_current()) return NotCurrent{};
    // Counted as it is booked, also for an attempt that then failed.
    llm::TokenUsage& total = request.usage;
    auto answer = request.provider.chat_with_retry(
        {prompt.system, prompt.user, std::nullopt, kExtractMaxTokens},
        {request.stop, [&total](const llm::TokenUsage& u) { add_usage(total, u); }, request.hold});
    if (!answer) return answer.error();
    if (answer->truncated) break;
    auto items = parse_extract_reply(answer->text, text, request.context, request.categories);
    if (!items) {
      last_message = std::move(items.error());
      continue;
    }
    drop_relation_fields(*items);
    return std::move(*items);
  }

  if (depth > kDeepestSplit) return llm::LlmError::bad_reply(std::string(kReplyCutOff));
  const auto halves = halves_of(text);
  if (!halves) return llm::LlmError::bad_reply(std::string(kReplyCutOff));
  ExtractAnswer first = request_extraction(request, halves->first, depth + 1);
  // An outcome other than items from either half stands for the whole text. Items already read
  // from the first half are then dropped, but the usage booked for them stays.
  if (!std::holds_alternative<std::vector<lore::Found>>(first)) return first;
  ExtractAnswer second = request_extraction(request, halves->second, depth + 1);
  if (!std::holds_alternative<std::vector<lore::Found>>(second)) return second;
  auto& items = std::get<std::vector<lore::Found>>(first);
  auto& more = std::get<std::vector<lore::Found>>(second);
  // The join does not merge: an object found in both halves appears twice.
  items.insert(items.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
  return first;
}

}  // namespace quillstead::ai::results
