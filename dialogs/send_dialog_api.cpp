// EmlShowSendDialog: the compose dialog over a composed message, sending through a client.
#include "compose_presenter.h"
#include "view_dialog_logic.h"
#include "window_module.h"

#include "client_api.h"
#include "guard.h"
#include "handle.h"

#include <velm/dialogs.h>

namespace velm::dialogs {
namespace {

// The client's send progress goes to the caller's callback while the dialog runs, and to
// none afterwards, whatever way the dialog ends. The client counts as busy meanwhile, so that
// a call that comes back to it from the dialog's event loop (a host's timer, a progress sink)
// cannot destroy it under the dialog.
class DialogClientScope {
public:
    DialogClientScope(SmtpClient& client, EmlSendProgressFn progress, void* context) noexcept
        : client_(client) {
        if (progress != nullptr) client_.SetSendProgress(progress, context);
        client_.SetBusy(true);
    }
    ~DialogClientScope() {
        client_.SetBusy(false);
        client_.SetSendProgress(nullptr, nullptr);
    }
    DialogClientScope(const DialogClientScope&) = delete;
    DialogClientScope& operator=(const DialogClientScope&) = delete;

private:
    SmtpClient& client_;
};

int32_t ShowSendDialog(SmtpClient& client, ComposedMessage& message, int64_t parent,
                       const char* caption, int32_t options, EmlSendProgressFn progress,
                       void* context) {
    ComposePresenter presenter(client, message,
                               caption ? std::optional<std::string>(caption) : std::nullopt,
                               options, progress != nullptr);
    const DialogClientScope scope(client, progress, context);
    WindowModule* module = LoadWindowModule();
    if (module == nullptr) return EML_ERROR_CREATE_DLG_FAILED;
    const int32_t ready = module->Prepare(parent);
    if (ready != EML_SUCCESS) return ready;
    // A message entry opens in a view dialog of its own, owned by the compose dialog's owner;
    // it offers none of Reply, Reply to All, Forward and Save As.
    presenter.SetViewOpener([module, parent](ParsedMessage&& entry, const std::string& title) {
        ViewContext context;
        context.owned_message = std::make_unique<ParsedMessage>(std::move(entry));
        context.message = context.owned_message.get();
        context.caption = title;
        context.options = 0;
        if (auto view = OpenViewDialog(std::move(context))) module->ShowView(*view, parent);
    });
    const int32_t opened = presenter.Open();
    if (opened != EML_SUCCESS) return opened;
    return module->ShowCompose(presenter, parent);
}

} // namespace
} // namespace velm::dialogs

VELM_API int32_t EmlShowSendDialog(EmlClient* client, EmlHandle* message, int64_t parentWindow,
                                   const char* caption, int32_t options, EmlSendProgressFn progress,
                                   void* context) {
    auto* smtp = velm::ClientAs<velm::SmtpClient>(client);
    auto* composed = velm::HandleAs<velm::ComposedMessage>(message);
    if (smtp == nullptr || composed == nullptr) return EML_ERROR_INVALID_HANDLE;
    // A call from inside the client's own progress callback, or a second dialog over it.
    if (smtp->Busy()) return EML_ERROR_FAILED;
    return velm::Guarded([&] {
        return velm::dialogs::ShowSendDialog(*smtp, *composed, parentWindow, caption, options,
                                             progress, context);
    });
}
