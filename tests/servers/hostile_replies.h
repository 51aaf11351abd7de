// Replies no chat service should send, as route scripts for the fake model
// server: what the tests of paid work hold their bookings against.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace quillstead::testing {

// An HTML page where a completion belongs, as a proxy or a portal answers.
inline nlohmann::json html_page_reply() {
  return {{"route", "chat"},
          {"headers", {{"Content-Type", "text/html; charset=utf-8"}}},
          {"body", "<!DOCTYPE html>\n<html><body><h1>Welcome</h1></body></html>\n"}};
}

// A body that never ends.
inline nlohmann::json endless_reply() {
  nlohmann::json reply = {{"route", "chat"}, {"chunks", nlohmann::json::array()}};
  reply["chunks"].push_back({{"data", std::string(64 * 1024, 'x')}, {"repeat", 100'000'000}});
  return reply;
}

// A completion that begins as one and runs on for 64 MiB of text.
inline nlohmann::json huge_reply() {
  nlohmann::json reply = {{"route", "chat"}, {"chunks", nlohmann::json::array()}};
  reply["chunks"].push_back(
      {{"data", R"({"choices":[{"message":{"content":")" + std::string(1 << 20, 'x')},
       {"repeat", 1}});
  reply["chunks"].push_back({{"data", std::string(1 << 20, 'x')}, {"repeat", 63}});
  return reply;
}

}  // namespace quillstead::testing
