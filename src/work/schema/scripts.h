// The book schema's own SQL: one script per version. Script N takes a file
// from version N-1 to N and runs as one batch inside that version's
// transaction, with foreign key enforcement off (the table rebuilds need it).
// The texts never change once released: a new schema change is a new version.
#pragma once

#include <array>
#include <string_view>

namespace quillstead::work::schema {

extern const std::string_view kScriptV01;
extern const std::string_view kScriptV02;
extern const std::string_view kScriptV03;
extern const std::string_view kScriptV04;
extern const std::string_view kScriptV05;
extern const std::string_view kScriptV06;
extern const std::string_view kScriptV07;
extern const std::string_view kScriptV08;
extern const std::string_view kScriptV09;
extern const std::string_view kScriptV10;
extern const std::string_view kScriptV11;
extern const std::string_view kScriptV12;
extern const std::string_view kScriptV13;
extern const std::string_view kScriptV14;
extern const std::string_view kScriptV15;
extern const std::string_view kScriptV16;
extern const std::string_view kScriptV17;
extern const std::string_view kScriptV18;
extern const std::string_view kScriptV19;
extern const std::string_view kScriptV20;
extern const std::string_view kScriptV21;
extern const std::string_view kScriptV22;
extern const std::string_view kScriptV23;
extern const std::string_view kScriptV24;
extern const std::string_view kScriptV25;
extern const std::string_view kScriptV26;
extern const std::string_view kScriptV27;
extern const std::string_view kScriptV28;
extern const std::string_view kScriptV29;
extern const std::string_view kScriptV30;
extern const std::string_view kScriptV31;
extern const std::string_view kScriptV32;
extern const std::string_view kScriptV33;
extern const std::string_view kScriptV34;
extern const std::string_view kScriptV35;
extern const std::string_view kScriptV36;
extern const std::string_view kScriptV37;
extern const std::string_view kScriptV38;
extern const std::string_view kScriptV39;
extern const std::string_view kScriptV40;
extern const std::string_view kScriptV41;
extern const std::string_view kScriptV42;
extern const std::string_view kScriptV43;
extern const std::string_view kScriptV44;
extern const std::string_view kScriptV45;
extern const std::string_view kScriptV46;
extern const std::string_view kScriptV47;
extern const std::string_view kScriptV48;
extern const std::string_view kScriptV49;
extern const std::string_view kScriptV50;
extern const std::string_view kScriptV51;

// The statement of version 31 that creates chapter_weave_anchors; version 33
// runs it again on files that reached 31 without the table.
extern const std::string_view kCreateChapterWeaveAnchors;
// The statement of version 35 that creates chapter_frame_notes; the runner
// reuses it to rebuild a frame-notes table that lacks reserve_rows.
extern const std::string_view kCreateChapterFrameNotes;

inline constexpr int kScriptCount = 51;

// Entry i is the script of version i + 1.
const std::array<std::string_view, kScriptCount>& all_scripts();

}  // namespace quillstead::work::schema
