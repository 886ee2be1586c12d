// Building a composed message from a JSON description (the --spec file of the velm command,
// or the simple options turned into one).
#pragma once

#include <velm/velm.h>

#include <nlohmann/json.hpp>

namespace velm::cli {

// Applies every part present in spec to the composed message, each through its engine function,
// in this order: authors, sender, reply_to, to, cc, bcc, groups, subject, headers, body,
// attachments, encapsulated_messages, entities (each entity's headers right after it). An absent
// key leaves that part alone; a JSON null passes an absent text. Throws EngineFailure at the
// first engine failure and UsageError for a malformed description.
void ApplySpec(EmlHandle* message, const nlohmann::json& spec);

} // namespace velm::cli
