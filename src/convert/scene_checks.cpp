#include "convert/scene_checks.h"

namespace quillstead::convert {

std::expected<std::vector<script::OutlineScene>, ReplyError> read_outline_reply(
    const std::vector<SourceLine>&, std::string_view) {
  return std::unexpected(ReplyError{ReplyError::Kind::Invalid, "未完成"});
}

std::expected<CheckedEpisode, ReplyError> check_episode_reply(std::string_view,
                                                              const script::EpisodePlan&,
                                                              const SceneSource&,
                                                              const std::vector<std::string>&) {
  return std::unexpected(ReplyError{ReplyError::Kind::Invalid, "未完成"});
}

std::size_t tidy_episode_cast(std::vector<script::Scene>&,
                              const std::map<std::string, std::string>&, const screenplay::Surgery&,
                              const std::map<std::int64_t, std::string>&,
                              const std::set<std::string>&) {
  return 0;
}

}  // namespace quillstead::convert
