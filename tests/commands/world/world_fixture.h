// One world document that every check passes against the cards of
// kWorldCards, and a way to change it by JSON Patch for each case.
#pragma once

#include <string>

#include "json/value.h"

namespace quillstead::world::testing {

// 1, 2 places; 3, 7 factions; 4 an item; 5 a rule; 6 a person.
inline constexpr const char* kWorldCards =
    "INSERT INTO entities(id,type,name,notes,source) VALUES (1,'place','京城','','manual'),"
    "(2,'place','渡口','','manual'),(3,'faction','青云门','','manual'),"
    "(4,'item','盐','','manual'),(5,'rule','宵禁','','manual'),(6,'person','林远','','manual'),"
    "(7,'faction','天剑宗','','manual')";

inline constexpr const char* kWorldDocument = R"({
 "version": 4,
 "map": {"width": 1000, "height": 640, "scale": {"units": 100, "length": 10, "unit": "里"},
   "base": {"kind": "drawn", "style": "sketch", "seed": 7, "imageId": null, "frame": null,
            "opacity": 1},
   "icons": [{"entity": 1, "icon": "town"}]},
 "eras": [{"id": "e1", "title": "故事开始", "when": "", "start": null, "weaveFactIds": []},
          {"id": "e2", "title": "十年后", "weaveFactIds": ["w1"]}],
 "ties": [
   {"id": "t1", "kind": "links", "from": 2, "to": 1, "source": "author", "since": "e1",
    "mode": "road", "carries": [4], "rules": [5], "icon": "road"},
   {"id": "t2", "kind": "holds", "from": 3, "to": 1, "source": "ai", "since": "e1", "until": "e2"},
   {"id": "t3", "kind": "holds", "from": 7, "to": 1, "source": "author", "since": "e2"},
   {"id": "t4", "kind": "stance", "from": 3, "to": 7, "source": "author", "since": "e1",
    "label": "敌对"},
   {"id": "t5", "kind": "cut", "from": 1, "to": 2, "source": "author", "since": "e2",
    "mode": "road", "span": [0, 1], "label": "山崩"}],
 "features": [
   {"id": "f1", "shape": "point", "role": "place", "points": [[100, 100]], "name": "",
    "since": "e1", "ref": {"entity": 1}, "icon": "town"},
   {"id": "f2", "shape": "point", "role": "place", "points": [[900, 500]], "name": "",
    "since": "e1", "ref": {"entity": 2}},
   {"id": "f3", "shape": "line", "role": "route", "points": [[100, 100], [500, 300], [900, 500]],
    "name": "", "since": "e1", "ref": {"tie": "t1"}},
   {"id": "f4", "shape": "area", "role": "region", "points": [[0, 0], [200, 0], [200, 200]],
    "name": "京畿", "since": "e1", "ref": {"entity": 1}, "rules": [5]},
   {"id": "f5", "shape": "point", "role": "person", "points": [[120, 45.5]], "name": "",
    "since": "e1", "ref": {"entity": 6}}],
 "versions": [{"id": "v1", "era": "e1", "title": "更新前 · 1", "ties": [],
   "routes": [{"key": "links:1-2:road", "points": [[100, 100], [900, 500]]}]}]
})";

inline json::Json world_document() { return json::Json::parse(kWorldDocument); }

// The document after a JSON Patch given as text.
inline json::Json patched(const std::string& ops) {
  return world_document().patch(json::Json::parse(ops));
}

}  // namespace quillstead::world::testing
