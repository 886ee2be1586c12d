// EmlShowViewDialog: the view dialog over a parsed message or an entity, in the window module.

#include "view_dialog_logic.h"
#include "window_module.h"

#include "guard.h"
#include "handle.h"
#include "mime_node.h"
#include "parsed_message.h"

#include <velm/dialogs.h>

#include <utility>

using velm::HandleAs;
using velm::dialogs::ViewContext;

VELM_API int32_t EmlShowViewDialog(EmlHandle* handle, int64_t parent, const char* caption,
                                   int32_t options) {
    const int32_t kind = velm::HandleKindOf(handle);
    if (kind != EML_HANDLE_PARSED_MESSAGE && kind != EML_HANDLE_MIME_NODE)
        return EML_ERROR_INVALID_HANDLE;
    return velm::Guarded([&]() -> int32_t {
        ViewContext context;
        if (caption != nullptr) context.caption = caption;
        context.options = options;
        if (kind == EML_HANDLE_PARSED_MESSAGE) {
            context.message = HandleAs<velm::ParsedMessage>(handle);
        } else {
            context.owned_message =
                velm::dialogs::MessageFromEntity(*HandleAs<velm::MimeNode>(handle));
            context.message = context.owned_message.get();
        }
        // The window module is asked first, so that no copy of an attachment is written for a
        // dialog that cannot be shown.
        velm::dialogs::WindowModule* module = velm::dialogs::LoadWindowModule();
        if (module == nullptr) return EML_ERROR_CREATE_DLG_FAILED;
        const int32_t prepared = module->Prepare(parent);
        if (prepared != EML_SUCCESS) return prepared;
        const auto logic = velm::dialogs::OpenViewDialog(std::move(context));
        if (logic == nullptr) return EML_ERROR_CREATE_DLG_FAILED;
        return module->ShowView(*logic, parent);
    });
}

// A library built without the compose dialog still exports the function its header declares;
// the compose dialog's definition takes the place of this weak one when it is linked in.
extern "C" __attribute__((weak, visibility("default"))) int32_t
EmlShowSendDialog(EmlClient*, EmlHandle*, int64_t, const char*, int32_t, EmlSendProgressFn, void*) {
    return EML_ERROR_CREATE_DLG_FAILED;
}
