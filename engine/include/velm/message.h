/* velm engine: composing an outgoing message (a handle of kind 1).
 *
 * Every function returns an EmlResult. A handle that is absent or not of kind 1 gives -100
 * before anything else. A failure is also recorded in the message's LastResult; a success
 * returns 1 and leaves LastResult as it was. Texts are copied; NULL is absent text, which
 * differs from empty text. Checks run in the order documented; the first failing one decides.
 *
 *   EmlHandle* msg = NULL;
 *   EmlMsgCreate(&msg);
 *   EmlMailboxItem joe = {"joe@example.com", "Joe Public"};
 *   EmlMsgAddAuthor(msg, &joe);                       -> 1
 *   EmlMailboxItem bad = {"joe@", NULL};
 *   EmlMsgAddRecipient(msg, &bad, RCPT_TO);           -> -13
 *   EmlHandleDestroy(&msg); */
#ifndef VELM_MESSAGE_H
#define VELM_MESSAGE_H

#include <velm/body_format.h>
#include <velm/result.h>

/* A mailbox: the e-mail address, then the display name (NULL when there is none). */
typedef struct EmlMailboxItem {
    const char* address;
    const char* displayName;
} EmlMailboxItem;

/* A MIME entity for EmlMsgAddMimeEntity. */
typedef struct EmlMimeEntityDescription {
    const char* body;        /* the unencoded text */
    int32_t format;          /* BODYFORMAT; any other value: no format (not a text entity) */
    const char* otherFormat; /* the subtype when format is FORMAT_OTHER */
    const char* charset;     /* NULL: none */
    int32_t encoding;        /* ENTITYENCODING */
    const char* displayName; /* filename of a Content-Disposition field, or NULL */
    const char* description; /* Content-Description, or NULL */
} EmlMimeEntityDescription;

/* RECIPIENTTYPE */
enum { RCPT_TO = 1, RCPT_CC = 2, RCPT_BCC = 3 };

/* ATTACHENCODING */
enum { ATTACH_ENC_BASE64 = 2, ATTACH_ENC_QUOTEDPRINTABLE = 3 };

/* BODYENCODING */
enum { BODY_ENC_AUTO = 0, BODY_ENC_7BIT = 1, BODY_ENC_BASE64 = 2, BODY_ENC_QUOTEDPRINTABLE = 3 };

/* ENTITYENCODING */
enum {
    ENTITY_ENC_AUTO = 0,
    ENTITY_ENC_7BIT = 1,
    ENTITY_ENC_BASE64 = 2,
    ENTITY_ENC_QUOTEDPRINTABLE = 3,
    ENTITY_ENC_OTHER = 4
};

/* MSGCLEAROPTIONS */
enum {
    MSG_CLEAR_AUTHORS = 1,
    MSG_CLEAR_REPLYTO = 2,
    MSG_CLEAR_RECIPIENTS = 4,
    MSG_CLEAR_HEADERS = 8,
    MSG_CLEAR_ATTACHMENTS = 16,
    MSG_CLEAR_MESSAGES = 32,
    MSG_CLEAR_ENTITIES = 64,
    MSG_CLEAR_ALL = 127
};

/* A new empty composed message in *handle (destroy it with EmlHandleDestroy).
 * handle absent: -14; no memory: -1. */
VELM_API int32_t EmlMsgCreate(EmlHandle** handle);

/* Appends an author (From). item absent: -14; display name not valid: -12 (it must be 7-bit,
 * with CR LF only as a fold, and no fold onto a line of only white space); address not valid: -13 (it must hold exactly one at sign,
 * neither first nor last, and be 7-bit without line breaks other than folds). The first
 * author is the SMTP envelope sender, so the address must also be fit for "MAIL FROM:<...>":
 * no "<", ">", space, tab or other control byte outside a quoted local part ("a b"@x), else
 * -13; "<joe@x>" is refused too. The display name is written as given only when it is one
 * complete quoted string; otherwise it is quoted, its quotes and backslashes escaped. */
VELM_API int32_t EmlMsgAddAuthor(EmlHandle* handle, const EmlMailboxItem* item);

/* Replaces the sender. item absent: -14. The sender first becomes absent; an item without an
 * address leaves it so (1). Otherwise -12 / -13 as for EmlMsgAddAuthor, without the envelope
 * rule: the sender is written only in the header. */
VELM_API int32_t EmlMsgSetSender(EmlHandle* handle, const EmlMailboxItem* item);

/* Appends a reply-to mailbox; as EmlMsgAddAuthor, without the envelope rule (reply-to
 * mailboxes are written only in the header). */
VELM_API int32_t EmlMsgAddReplyTo(EmlHandle* handle, const EmlMailboxItem* item);

/* Appends a recipient of the given RECIPIENTTYPE. item absent: -14; -12; -13 (the address
 * goes into "RCPT TO:<...>", so the envelope rule of EmlMsgAddAuthor applies); any other type:
 * -14 (so an invalid address with type 4 gives -13). */
VELM_API int32_t EmlMsgAddRecipient(EmlHandle* handle, const EmlMailboxItem* item, int32_t type);

/* Adds a reply-to group of count mailboxes, whole or not at all. name or mailboxes absent, or
 * count below 1: -14; name not valid or only spaces: -12; then each member in order: -12,
 * -13. The name is stored without its leading and trailing spaces. disclose 0: only the
 * group name is written; otherwise the members too. */
VELM_API int32_t EmlMsgAddReplyToGroup(EmlHandle* handle, const char* name,
                                       const EmlMailboxItem* mailboxes, int32_t count,
                                       int32_t disclose);

/* As EmlMsgAddReplyToGroup, into the to, cc or bcc groups, each member's address also under
 * the envelope rule of EmlMsgAddAuthor (-13); after every member has passed, a type other than
 * RCPT_TO, RCPT_CC, RCPT_BCC: -14. */
VELM_API int32_t EmlMsgAddRecipientsGroup(EmlHandle* handle, const char* name,
                                          const EmlMailboxItem* mailboxes, int32_t count,
                                          int32_t type, int32_t disclose);

/* Replaces the subject (NULL: none). Not valid header text (7-bit, CR LF only as a fold onto a
 * line that holds more than white space): -15 and the subject is absent. */
VELM_API int32_t EmlMsgSetSubject(EmlHandle* handle, const char* subject);

/* Appends a header field. name not a field name (empty, a byte outside 33..126, a colon):
 * -16; a name the writer sets itself (From, Sender, Reply-To, To, Cc, Bcc, Subject,
 * MIME-Version, Content-Type, Content-Transfer-Encoding, Date, Message-ID, in any letter
 * case): -14; body (may be NULL) not valid header text: -15. */
VELM_API int32_t EmlMsgAddHeader(EmlHandle* handle, const char* name, const char* body);

/* Sets the textual body (NULL: none) and empties the MIME entities, both first. format:
 * BODYFORMAT (FORMAT_OTHER takes otherFormat); encoding: BODYENCODING, other values auto.
 * BODY_ENC_7BIT and a text with bytes above 127, bare CR or LF or lines over 78 bytes: -17;
 * format not a MIME token: -18; charset neither a token nor a quoted string, even after
 * wrapping it in double quotes: -19. Defaults: format "plain", charset "US-ASCII"; auto
 * chooses 7bit when the text is fit for it and base64 otherwise. */
VELM_API int32_t EmlMsgSetTextualBody(EmlHandle* handle, const char* text, int32_t format,
                                      const char* otherFormat, const char* charset,
                                      int32_t encoding);

/* Empties the MIME entities, then reads the file at path once and appends it as an
 * attachment. encoding: ATTACH_ENC_QUOTEDPRINTABLE, anything else base64. path absent or the
 * file unreadable: -20; displayName (NULL: the file's name) not valid even when quoted: -12;
 * description with a line break or a byte above 127: -15. */
VELM_API int32_t EmlMsgAddAttachment(EmlHandle* handle, const char* path, int32_t encoding,
                                     const char* displayName, const char* description);

/* Empties the MIME entities and appends a copy of the parsed message (kind 2) behind parsed,
 * which the caller may then destroy. parsed absent or of another kind: -100. */
VELM_API int32_t EmlMsgAddEncapsulatedMessage(EmlHandle* handle, const EmlHandle* parsed);

/* Makes the textual body absent and empties attachments and encapsulated messages, then
 * appends an entity. entity absent: -14; ENTITY_ENC_7BIT or ENTITY_ENC_OTHER with a body not
 * fit for 7bit: -17; format -18; charset -19; display name -12; description -15. An entity
 * with alternative set makes the message multipart/alternative. Its index for
 * EmlMsgAddMimeEntityHeader is the number of entities before it. */
VELM_API int32_t EmlMsgAddMimeEntity(EmlHandle* handle, const EmlMimeEntityDescription* entity,
                                     int32_t alternative);

/* Appends a header field to entity index. index out of range: -14; name (without leading and
 * trailing spaces) not a field name: -16; body not valid header text: -15. Fields the writer
 * sets itself replace those of the same name when the message is rendered. */
VELM_API int32_t EmlMsgAddMimeEntityHeader(EmlHandle* handle, int32_t index, const char* name,
                                           const char* body);

/* Empties the lists named by the MSGCLEAROPTIONS bits; other bits are ignored. Returns 1.
 * Sender, subject and textual body are never touched. */
VELM_API int32_t EmlMsgClearContents(EmlHandle* handle, int32_t options);

#endif
