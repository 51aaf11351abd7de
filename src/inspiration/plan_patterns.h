// The texts that decide which parts of an inspiration item never reach a
// language model: a change here changes what every plan request may send.
#pragma once

#include <string_view>

namespace quillstead::inspiration {

// E-mail addresses, identity numbers ending in x, runs of 13 to 19 digits and
// mainland mobile numbers, tried in that order at each position.
inline constexpr std::string_view kPrivacyPattern =
    R"P((?i)[a-z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-z0-9](?:[a-z0-9.-]*[a-z0-9])?\.[a-z]{2,}|[0-9]{17}x|(?:[0-9][ -]?){12,18}[0-9]|(?:\+?86[ -]?)?1[3-9](?:[ -]?[0-9]){9})P";

// Landlines with their area code ("010-12345678", "0755-1234567"), tried
// after the others; a longer digit run around them is not one.
inline constexpr std::string_view kLandlinePattern = R"P(\b0[0-9]{2,3}-[0-9]{7,8}\b)P";

// What stands in place of each match.
inline constexpr std::string_view kNumberMark = "〔号码〕";

inline constexpr std::string_view kInspirationUnusable = "所选灵感已不可用于 AI，请重新选择。";

}  // namespace quillstead::inspiration
