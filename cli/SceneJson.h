// The JSON text of a scene into a document, with the checks that must happen while it is read: a
// key given twice, a number a double cannot hold, nesting deeper than any scene needs, and a document
// larger than the memory it may take. Each complaint names the field where the parser stood.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace msv::cli {

// Ordered, so fields are checked and parameters set in the order the file gives them.
using SceneJson = nlohmann::ordered_json;

// Arrays and objects inside one another deeper than this are refused as they open: the deepest a
// scene goes is about ten (a colour inside a parameter inside an effect inside a layer inside a
// composition), and a document of nothing but brackets would otherwise cost memory for each level.
inline constexpr std::size_t kMaxJsonDepth = 64;

// Parses `text`; `source` starts every message. `memoryBudget` bounds, roughly but never below the
// truth, the bytes the document takes as it grows (0: no bound). Throws SceneError.
SceneJson parseSceneJson(const std::string &text, const std::string &source, unsigned long long memoryBudget = 0);

}  // namespace msv::cli
