/*
 * Builds the texts sent to the model and fixes the paragraph numbers its answer must use. The
 * instructions are constant pieces joined in a set order, with only the fidelity and grouping
 * lines chosen per request. For the novel, split_paragraphs gives every paragraph its index, and
 * paragraph_lines prints that index as the number the reply's from and to refer to.
 * paragraph_batches then packs such lines by size. The functions keep no state, so their results
 * depend only on their arguments.
 */
#include "screenplay/architect_prompts.h"

#include <cstdint>

#include "script/writer_rules.h"
#include "text/utf8.h"

namespace quillstead::screenplay {

namespace {

std::string_view grouping_line(Grouping grouping) {
  switch (grouping) {
    case Grouping::PerChapter:
      return R"txt(每章一集：一章的剩余段落对应一集。)txt";
    case Grouping::Merge:
      return R"txt(合并成一集：所选所有章是同一集。)txt";
    // Story leaves the switch and shares the last return, so a value outside the enum also gets
    // the story rule instead of running off the end.
    case Grouping::Story:
      break;
  }
  return R"txt(按剧情分集：整章可合并，一章也可拆成数集，半章不能和另一章拼接。)txt";
}

constexpr std::string_view kArchitectureFirst =
    R"txt(先生成剧集架构，数主线事件并设计三幕、改编手术和钩子链。简介 80–150 字。按原文列出相关人物的名字。沿用已确认骨架和手术。)txt";

// The reply form: an example object between a lead-in and the rules of its
// fields.
constexpr std::string_view kReplyForm =
    R"txt(只输出 JSON：{"logline":"简介","skeleton":"处境→能力→目标→最终对手","people":[{"name":"林照"}],"surgery":{"cutBranches":[],"merged":[{"into":"甲","from":["乙"]}]},"complete":false,"episodes":[{"from":{"chapter":1,"para":0},"to":{"chapter":1,"para":5},"event":"核心事件","payoff":"爽点","payoffCore":true,"hook":"悬念内容","hookKind":"悬念","act":"开端","beat":"中点或最低点","scenes":[{"startPara":0,"endPara":5,"location":"山门","timeOfDay":"晨","intExt":"外","characters":["林照"],"summary":"场次要点"}]}]}。chapter 用输入给的真实章 ID。from/to 用章内段号（含两端），顺序完整覆盖所选段落。每集 scenes 从 0 重新数段号，跨章时段数直接相加，不计章标题，每集 1–3 场且完整覆盖。hookKind 只能为悬念、反转、危机、身份揭露；complete 只在故事本身已经完结时为 true。)txt";

constexpr std::string_view kParagraphRules =
    R"txt(按章标题下列出的段号填写首末段。空段也有编号，算入覆盖，最后一场的 endPara 是本集段落总数减 1。
event、payoff、hook 各用一两句可见的画面或台词，人物说的话单独写成「名：台词」，不写『某某说……』。场次 summary 用一句概括要拍的事。多线推进按核心事件拆场，每场结尾可用悬念、情绪或因果接下一场。输出紧凑的 JSON，按 JSON 规则转义字符串内的半角双引号、反斜线和换行。)txt";

}  // namespace

std::string architect_instructions(Fidelity fidelity, Grouping grouping) {
  const std::string_view lines[] = {script::kWriterBaseRules,
                                    script::fidelity_rule(fidelity),
                                    grouping_line(grouping),
                                    kArchitectureFirst,
                                    kReplyForm,
                                    kParagraphRules,
                                    script::kSceneLineRules,
                                    script::kCastListRule};
  std::string out;
  for (auto line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

std::vector<std::string_view> split_paragraphs(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // "a\n\nb" gives "a", "" and "b", a trailing LF gives a last empty paragraph, and an empty text
  // gives one empty paragraph. The views point into `text`, which must outlive them.
  for (std::size_t lf = text.find('\n'); lf != std::string_view::npos;
       lf = text.find('\n', start)) {
    out.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  out.push_back(text.substr(start));
  return out;
}

std::string chapter_header(const script::ChapterInfo& info) {
  // The count is unsigned, so zero paragraphs is handled apart; 0 - 1 would wrap to a huge last
  // number.
  const std::uint64_t last = info.paragraphs == 0 ? 0 : info.paragraphs - 1;
  return "章 ID " + std::to_string(info.id) + "《" + info.title + "》段 " +
         std::to_string(info.start_para) + "–" + std::to_string(last) + "\n";
}

std::vector<std::string> paragraph_lines(const PromptChapter& chapter) {
  const auto paragraphs = split_paragraphs(chapter.text);
  std::vector<std::string> out;
  // Counting starts at start_para but the index is still that of the whole chapter. A start past
  // the end gives no lines.
  for (std::size_t i = chapter.info.start_para; i < paragraphs.size(); ++i)
    out.push_back("[段" + std::to_string(i) + "]" + std::string(paragraphs[i]) + "\n");
  return out;
}

bool is_long_selection(std::span<const PromptChapter> chapters) {
  std::size_t chars = 0;
  // Counts characters, not bytes, over the whole chapter text, including paragraphs before
  // start_para that are not sent.
  for (const auto& chapter : chapters) chars += text::char_count(chapter.text);
  return chars > kLongSelectionChars;
}

std::vector<std::string> paragraph_batches(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  std::string batch;
  for (const auto& line : lines) {
    // The size is tested before the line is added. An oversized line first pushes out what was
    // gathered, then stands alone because the next line pushes it out in turn.
    if (!batch.empty() && batch.size() + line.size() > kBatchBytes) {
      out.push_back(std::move(batch));
      batch.clear();
    }
    batch += line;
  }
  if (!batch.empty()) out.push_back(std::move(batch));
  return out;
}

std::string architecture_input(std::string_view context, std::string_view novel) {
  std::string out = "已确认的架构与前情：\n";
  out += context;
  out += "\n所选小说：\n";
  out += novel;
  return out;
}

}  // namespace quillstead::screenplay
