/*
 * Runs the engine's send dialog with a progress display attached and turns a negative result into
 * an EngineFailure that carries a cause.
 */
#include "compose_dialog.h"

#include "engine_failure.h"
#include "progress.h"

#include <velm/dialogs.h>

namespace velm::cli {
namespace {

int32_t OnDialogSendProgress(EmlClient*, int32_t sent, int32_t total, void* context) {
    return static_cast<Progress*>(context)->Update(sent, total) ? 1 : 0;
}

} // namespace

int32_t RunComposeDialog(EmlClient* client, EmlHandle* message, bool offerUpdate) {
    // Lives on this stack frame and reaches the callback as its context pointer.
    Progress progress("sending");
    const int32_t options = offerUpdate ? CDLG_ENABLE_UPDATE : CDLG_DEFAULT;
    const int32_t result = EmlShowSendDialog(client, message, 0, kComposeDialogCaption, options,
                                             OnDialogSendProgress, &progress);
    // Tested before Check, which would look for the cause in the client and not mention the
    // display.
    if (result == EML_ERROR_CREATE_DLG_FAILED)
        throw EngineFailure(result, "no window can be shown here: no display (DISPLAY or "
                                    "WAYLAND_DISPLAY), or the dialog module is not installed");
    return Check(result, client);
}

} // namespace velm::cli
