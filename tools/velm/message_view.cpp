/*
 * Picks the JSON or the text writer and runs it on standard output, reporting a failed write as
 * false while engine failures pass through.
 */
#include "message_view.h"

#include "message_json.h"
#include "message_text.h"
#include "output_stream.h"

#include <unistd.h>

namespace velm::cli {

bool PrintMessage(EmlHandle* message, const ViewOptions& options) {
    try {
        OutputStream out(STDOUT_FILENO);
        if (options.json) {
            WriteMessageJson(message, options.read, options.containerBodies, out);
        } else {
            WriteMessageText(message, options.read, out);
        }
        // Inside the try, so a write failing here also returns false.
        out.Flush();
    } catch (const OutputFailure&) {
        return false;
    }
    return true;
}

} // namespace velm::cli
