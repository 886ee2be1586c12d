// The SMTP client's whole-message operations: one transaction for a composed message, and
// the dialogue from connection to QUIT around it.
#include "composed_message.h"
#include "message_writer.h"
#include "smtp_client.h"
#include "validation.h"

#include <new>

namespace velm {

namespace {

// -13 when the author's or a recipient's address could not be sent safely as "<address>":
// a line break would end the command early and let the rest speak as a command of its own;
// a ">" or a space would add parameters to it. The composition functions refuse such
// addresses already; this holds for messages filled any other way too.
int32_t CheckEnvelope(const ComposedMessage& message) {
    const MailboxItem* author = Author(message, 0);
    if (author != nullptr && !IsEnvelopeAddress(author->address))
        return EML_ERROR_INVALID_EMAIL_ADDRESS;
    for (const MailboxItem* recipient : EnvelopeRecipients(message))
        if (recipient != nullptr && !IsEnvelopeAddress(recipient->address))
            return EML_ERROR_INVALID_EMAIL_ADDRESS;
    return EML_SUCCESS;
}

} // namespace

int32_t SmtpClient::SendComposed(ComposedMessage& message, bool clear, bool reportProgress) {
    if (Render(message, RenderMode::Sending) != EML_SUCCESS) return Fail(message.lastResult);
    int32_t r = EML_ERROR_ALLOC_MEMORY_FAILED;
    try {
        const int32_t checked = CheckEnvelope(message);
        r = checked == EML_SUCCESS ? Transaction(message, reportProgress) : Fail(checked);
    } catch (const std::bad_alloc&) {
        r = Fail(EML_ERROR_ALLOC_MEMORY_FAILED);
    }
    if (r != EML_SUCCESS || clear) ClearRenderedText(message);
    return r;
}

// MAIL FROM, RCPT TO for each envelope recipient and DATA with the rendered text; the
// addresses have passed CheckEnvelope.
int32_t SmtpClient::Transaction(ComposedMessage& message, bool reportProgress) {
    const MailboxItem* author = Author(message, 0);
    const std::vector<const MailboxItem*> recipients = EnvelopeRecipients(message);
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
    int32_t checked = EML_ERROR_ALLOC_MEMORY_FAILED;
    try {
        checked = CheckEnvelope(message);
    } catch (const std::bad_alloc&) {
    }
    if (checked != EML_SUCCESS) {
        ClearRenderedText(message);
        return Fail(checked);
    }
    if (int32_t r = Connect(); r != EML_SUCCESS) {
        ClearRenderedText(message);
        return r;
    }
    int32_t r = EML_ERROR_ALLOC_MEMORY_FAILED;
    try {
        r = Hello();
        if (r == EML_SUCCESS && login) r = Authenticate();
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
