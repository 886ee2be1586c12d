// A message tree as readable text for a terminal.
#pragma once

#include "message_tree.h"

#include <string>

namespace velm::cli {

std::string MessageToText(const Message& message);

} // namespace velm::cli
