/*
 * Moves a parsed handle into a new message object; ownership passes at the last step, so every
 * earlier failure destroys the handle here.
 */
#include "message_wrap.h"
#include "message.h"

#include <velm/com_ptr.h>

namespace velm::automation {

int32_t WrapParsedMessage(EmlHandle* handle, IVELMMessage** out) {
    *out = nullptr;
    com::ComPtr<IUnknown> object;
    if (FAILED(Message::Create(nullptr, object.put()))) {
        EmlHandleDestroy(&handle);
        return EML_ERROR_ALLOC_MEMORY_FAILED;
    }
    com::ComPtr<IVELMMessage> message;
    if (FAILED(object->QueryInterface(IID_IVELMMessage, message.put_void()))) {
        EmlHandleDestroy(&handle);
        return EML_ERROR_FAILED;
    }
    // The downcast holds because Message::Create made the object above.
    static_cast<Message*>(message.get())->handle_ = handle;
    *out = message.detach();
    return EML_SUCCESS;
}

} // namespace velm::automation
