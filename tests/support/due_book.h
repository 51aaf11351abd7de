// The book of the due date tests: chapters 101…110 of the novel, two
// episodes 201, 202 of a screenplay draft; clue 1 heads a group with member
// 4, clue 2 stands alone, clue 3 sits in the screenplay draft.
#pragma once

namespace quillstead::testing {

inline constexpr const char* kDueBook = R"sql(
      DELETE FROM chapters;
      INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧本', 1);
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10)
        INSERT INTO chapters (id, title, sort, draft_id) SELECT 100 + i, '第' || i || '章', i, 1 FROM n;
      INSERT INTO chapters (id, title, sort, draft_id) VALUES (201, '第1集', 1, 2), (202, '第2集', 2, 2);
      INSERT INTO foreshadow_registry_anchors
        (id, chapter_ref, chapter_id, chapter_title, quote, start_offset, end_offset, source_hash, unique_quote)
        VALUES (1, 101, 101, '第1章', '灯', 0, 1, 'h', 1), (2, 102, 102, '第2章', '门', 0, 1, 'h', 1),
               (3, 201, 201, '第1集', '钟', 0, 1, 'h', 1), (4, 105, 105, '第5章', '信', 0, 1, 'h', 1);
      INSERT INTO foreshadow_registry_clues (id, anchor_id) VALUES (1, 1), (2, 2), (3, 3), (4, 4);
      INSERT INTO foreshadow_registry_clue_members (member_id, group_id) VALUES (4, 1);
)sql";

}  // namespace quillstead::testing
