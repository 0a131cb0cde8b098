// Record readers over an already parsed simdjson element: what read_json and
// the command table share.
#pragma once

#include <simdjson.h>

#include "common/result.hpp"

namespace norvu {

enum class JsonSource {
  kText,   // a key given twice fails
  kValue,  // a key given twice keeps its later value
};

template <class R>
Result<R> read_dom(simdjson::dom::element e, JsonSource source);

}  // namespace norvu
