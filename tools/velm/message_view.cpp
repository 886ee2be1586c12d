#include "message_view.h"

#include "message_json.h"
#include "message_text.h"

#include <iostream>

namespace velm::cli {

bool PrintMessage(EmlHandle* message, const ReadOptions& options, bool json) {
    const Message tree = ReadMessage(message, options);
    if (json) {
        std::cout << MessageToJson(tree).dump(2) << '\n';
    } else {
        std::cout << MessageToText(tree);
    }
    return static_cast<bool>(std::cout.flush());
}

} // namespace velm::cli
