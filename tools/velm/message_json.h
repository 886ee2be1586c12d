// A message tree as JSON, every string carrying its bytes as U+0000..U+00FF.
#pragma once

#include "message_tree.h"

#include <nlohmann/json.hpp>

namespace velm::cli {

nlohmann::ordered_json MessageToJson(const Message& message);

} // namespace velm::cli
