// The SMTP client's whole-message operations: one transaction for a composed message, and
// the dialogue from connection to QUIT around it.
#include "composed_message.h"
#include "message_writer.h"
#include "smtp_client.h"

#include <new>

namespace velm {

namespace {

bool HoldsLineBreak(std::string_view address) noexcept {
    return address.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

int32_t SmtpClient::SendComposed(ComposedMessage& message, bool clear, bool reportProgress) {
    if (Render(message, RenderMode::Sending) != EML_SUCCESS) return Fail(message.lastResult);
    int32_t r = EML_ERROR_ALLOC_MEMORY_FAILED;
    try {
        r = Transaction(message, reportProgress);
    } catch (const std::bad_alloc&) {
        Fail(r);
    }
    if (r != EML_SUCCESS || clear) ClearRenderedText(message);
    return r;
}

// MAIL FROM, RCPT TO for each envelope recipient and DATA with the rendered text. Every
// address is checked before the first command: a line break in one would end the command
// early and let the rest of it speak as a command of its own.
int32_t SmtpClient::Transaction(ComposedMessage& message, bool reportProgress) {
    const MailboxItem* author = Author(message, 0);
    const std::vector<const MailboxItem*> recipients = EnvelopeRecipients(message);
    bool unsafe = author != nullptr && HoldsLineBreak(author->address);
    for (const MailboxItem* recipient : recipients)
        unsafe = unsafe || (recipient != nullptr && HoldsLineBreak(recipient->address));
    if (unsafe) return Fail(EML_ERROR_INVALID_EMAIL_ADDRESS);
    if (recipients.empty()) return Fail(EML_ERROR_NO_RECIPIENTS_SPECIFIED);

    const std::optional<std::string_view> from =
        author ? std::optional<std::string_view>(author->address) : std::nullopt;
    if (int32_t r = MailFrom(from); r != EML_SUCCESS) return r;
    for (const MailboxItem* recipient : recipients) {
        if (recipient == nullptr) continue;
        if (int32_t r = RcptTo(recipient->address); r != EML_SUCCESS) return r;
    }
    return Data(RenderedText(message), reportProgress);
}

int32_t SmtpClient::ConnectAndSend(ComposedMessage& message, bool login, bool clear,
                                   bool reportProgress) {
    if (Render(message, RenderMode::Sending) != EML_SUCCESS) return Fail(message.lastResult);
    if (int32_t r = Connect(); r != EML_SUCCESS) {
        ClearRenderedText(message);
        return r;
    }
    int32_t r = EML_ERROR_ALLOC_MEMORY_FAILED;
    try {
        r = Hello();
        if (r == EML_SUCCESS && login) r = AuthLogin();
        if (r == EML_SUCCESS) r = Transaction(message, reportProgress);
    } catch (const std::bad_alloc&) {
        r = EML_ERROR_ALLOC_MEMORY_FAILED;
    }
    if (r == EML_SUCCESS) {
        if (clear) ClearRenderedText(message);
        Quit();
        return EML_SUCCESS;
    }
    Quit();
    ClearRenderedText(message);
    return Fail(r); // the failed step, not a failure of the QUIT after it
}

} // namespace velm
