// The options shared by `velm compose` and `velm send` that describe the message.
#pragma once

#include "owned_handle.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace velm::cli {

struct MessageOptions {
    std::vector<std::string> from, replyTo, to, cc, bcc, attach, headers;
    std::optional<std::string> sender, subject, body, bodyFile, format, charset, encoding;
    std::optional<std::string> specFile;
};

// Declares --from, --sender, --reply-to, --to, --cc, --bcc, --subject, --body, --body-file,
// --format, --charset, --encoding, --attach, --header and --spec on a command.
void AddMessageOptions(CLI::App& command, MessageOptions& options);

// A new composed message: the --spec file applied first, then the simple options. Throws
// EngineFailure at the first engine failure, UsageError for a malformed file or option.
OwnedHandle BuildMessage(const MessageOptions& options);

} // namespace velm::cli
