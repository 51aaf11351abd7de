#include "companion/history_scan.h"

#include <utility>
#include <vector>

#include "json/parse.h"
#include "json/value.h"
#include "json/writer.h"

namespace quillstead::companion {

namespace {

using json::Json;

// nlohmann's SAX events over the file. Depth 1 is inside the top-level
// object, depth 2 inside a member's array; an entry is a value that begins
// at depth 2. Entries of members that are kept are written back as compact
// text while they stream in; the others are only checked.
class Scanner {
 public:
  Scanner(const std::string& key, bool keep_others, const HistoryLimits& limits)
      : key_(key), keep_others_(keep_others), limits_(limits) {}

  HistoryScan take() && { return std::move(out_); }

  bool null() { return scalar("null"); }
  bool boolean(bool value) { return scalar(value ? "true" : "false"); }
  bool number_integer(Json::number_integer_t value) { return scalar(std::to_string(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return scalar(std::to_string(value)); }
  bool number_float(Json::number_float_t value, const std::string&) {
    return scalar(json::compact_text(Json(value)));
  }
  bool string(std::string& value) {
    if (!begin_value()) return false;
    if (keeping()) json::append_json_string(entry_, value);
    return end_value();
  }
  bool binary(Json::binary_t&) { return false; }

  bool start_object(std::size_t) {
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    return open('{');
  }
  bool start_array(std::size_t) {
    if (depth_ == 0) return false;
    if (depth_ == 1) return begin_member();
    return open('[');
  }
  bool end_object() {
    if (--depth_ == 0) return true;
    return close('}');
  }
  bool end_array() {
    if (--depth_ == 1) return end_member();
    return close(']');
  }
  bool key(std::string& name) {
    if (depth_ == 1) {
      member_key_ = std::move(name);
      return true;
    }
    if (keeping()) {
      if (comma_due()) entry_.push_back(',');
      json::append_json_string(entry_, name);
      entry_.push_back(':');
    }
    after_key_ = true;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  enum class Mode { Skip, Wanted, Other };

  bool keeping() const { return mode_ != Mode::Skip && !entry_too_big_; }

  // Whether a value came before in the innermost container; one has now.
  bool comma_due() {
    const bool due = comma_.back();
    comma_.back() = true;
    return due;
  }

  bool begin_member() {
    depth_ = 2;
    entries_.clear();
    entries_bytes_ = 0;
    member_too_big_ = false;
    // A save keeps the other books and replaces the named one; a read keeps
    // only the named one.
    if (keep_others_)
      mode_ = member_key_ == key_ ? Mode::Skip : Mode::Other;
    else
      mode_ = member_key_ == key_ ? Mode::Wanted : Mode::Skip;
    return true;
  }

  // The largest compact text one entry may take and still be kept.
  std::size_t entry_cap() const {
    return mode_ == Mode::Wanted ? limits_.entry_bytes : limits_.others_bytes;
  }

  bool begin_value() {
    if (depth_ < 2) return false;  // a member that is not an array, or a bare value
    if (depth_ == 2) {
      entry_.clear();
      entry_too_big_ = mode_ == Mode::Other && member_too_big_;
      return true;
    }
    const bool after_key = std::exchange(after_key_, false);
    if (keeping() && !after_key && comma_due()) entry_.push_back(',');
    return true;
  }

  bool end_value() {
    if (keeping() && entry_.size() > entry_cap()) {
      entry_too_big_ = true;
      entry_.clear();
      entry_.shrink_to_fit();
    }
    if (depth_ == 2) end_entry();
    return true;
  }

  bool scalar(std::string_view text) {
    if (!begin_value()) return false;
    if (keeping()) entry_.append(text);
    return end_value();
  }

  bool open(char bracket) {
    if (!begin_value()) return false;
    if (++depth_ > json::kMaxRecordDepth) return false;
    if (keeping()) entry_.push_back(bracket);
    comma_.push_back(false);
    after_key_ = false;
    return true;
  }

  bool close(char bracket) {
    comma_.pop_back();
    if (keeping()) entry_.push_back(bracket);
    return end_value();
  }

  void end_entry() {
    if (mode_ == Mode::Skip) return;
    if (entry_too_big_) {
      // An entry past what is kept: the wanted book keeps the newer ones, and
      // another book's member is dropped whole.
      if (mode_ == Mode::Wanted) {
        entries_.clear();
        entries_bytes_ = 0;
      } else {
        member_too_big_ = true;
      }
      return;
    }
    entries_bytes_ += entry_.size() + 1;
    entries_.push_back(std::move(entry_));
    entry_ = std::string();
    if (mode_ == Mode::Wanted) {
      // Oldest entries give way until the compact array, brackets and commas
      // included, fits one conversation.
      while (entries_.size() > limits_.entries || entries_bytes_ + 1 > limits_.entry_bytes) {
        entries_bytes_ -= entries_.front().size() + 1;
        entries_.pop_front();
      }
    } else if (entries_bytes_ > limits_.others_bytes) {
      member_too_big_ = true;
      entries_.clear();
      entries_bytes_ = 0;
    }
  }

  bool end_member() {
    if (mode_ == Mode::Wanted) {
      out_.wanted = std::move(entries_);
    } else if (mode_ == Mode::Other) {
      std::erase_if(out_.others, [&](const HistoryMember& m) {
        if (m.key != member_key_) return false;
        others_total_ -= member_size(m.key, m.text);
        return true;
      });
      if (!member_too_big_) keep_other();
    }
    entries_.clear();
    mode_ = Mode::Skip;
    return true;
  }

  void keep_other() {
    std::string text = "[";
    for (const std::string& entry : entries_) {
      if (text.size() > 1) text.push_back(',');
      text += entry;
    }
    text.push_back(']');
    others_total_ += member_size(member_key_, text);
    out_.others.push_back({std::move(member_key_), std::move(text)});
    while (others_total_ > limits_.others_bytes) {
      others_total_ -= member_size(out_.others.front().key, out_.others.front().text);
      out_.others.pop_front();
    }
  }

  const std::string& key_;
  const bool keep_others_;
  const HistoryLimits& limits_;
  HistoryScan out_;
  std::size_t others_total_ = 0;

  std::size_t depth_ = 0;
  std::string member_key_;
  Mode mode_ = Mode::Skip;
  std::deque<std::string> entries_;
  std::size_t entries_bytes_ = 0;  // each entry and its comma, the last one standing for "]"
  bool member_too_big_ = false;
  std::string entry_;
  bool entry_too_big_ = false;
  std::vector<bool> comma_;  // per open container inside an entry: a value came already
  bool after_key_ = false;
};

}  // namespace

std::size_t member_size(const std::string& key, const std::string& text) {
  return json::json_string_size(key) + 1 + text.size() + 1;
}

std::optional<HistoryScan> scan_history(std::istream& in, const std::string& key, bool keep_others,
                                        const HistoryLimits& limits) {
  Scanner scanner(key, keep_others, limits);
  if (!Json::sax_parse(in, &scanner, Json::input_format_t::json, true)) return std::nullopt;
  return std::move(scanner).take();
}

}  // namespace quillstead::companion
