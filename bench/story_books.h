// Story material over a bench book of person cards: a story weave whose one
// part spans every chapter with evenly spread tellings, clue passages spread
// over the book (a third of them due, every tenth tied to a reveal), and
// planned turns between neighbouring cards. Written in one transaction.
#pragma once

#include "db/sqlite.h"

namespace quillstead::bench {

struct StoryShape {
  int chapters = 0;
  int tellings = 0;
  int clues = 0;
};

void add_story_material(db::Connection& conn, StoryShape shape);

}  // namespace quillstead::bench
