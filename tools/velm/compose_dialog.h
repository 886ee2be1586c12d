// The compose dialog for `velm compose --dialog` and `velm send --dialog`.
#pragma once

#include <velm/velm.h>

#include <cstdint>

namespace velm::cli {

// The title of the dialog's window.
inline constexpr const char* kComposeDialogCaption = "New Message";

// Runs the compose dialog over message, sending through client (not connected: the dialog
// connects when the user sends, with the credentials the client holds), with Update offered
// when offerUpdate is set. Returns the dialog's end: EML_COMPDLG_MESSAGE_SENT,
// EML_COMPDLG_MESSAGE_UPDATED or EML_COMPDLG_CANCELED. Throws EngineFailure for a failure: a
// window that cannot be shown here (no display, no window module) with a word on why, a send
// that failed with what the client knows of it.
int32_t RunComposeDialog(EmlClient* client, EmlHandle* message, bool offerUpdate);

} // namespace velm::cli
