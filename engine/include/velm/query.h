/* velm engine: queries on a parsed message (handle kind 2) and its MIME entities (kind 3).
 *
 * Every function returns -100 for an absent handle or one of a kind it does not accept and -14
 * for an absent out or size argument; other failures are recorded in the LastResult of the
 * message or entity and returned.
 *
 * Text results: buffer and size in/out. *size is the buffer's capacity on entry. When the text
 * (length n) fits with its NUL it is copied and *size becomes n; otherwise nothing is written
 * and *size becomes n + 1, the size needed. A missing text reads as empty: 0 with a buffer of
 * at least one byte, else 1. So ask with no buffer first, allocate *size bytes, ask again.
 *
 * Handles handed out (attachments, entities, encapsulated messages) are independent copies
 * that stay valid after the handle they came from is destroyed; destroy each with
 * EmlHandleDestroy. */
#ifndef VELM_QUERY_H
#define VELM_QUERY_H

#include <velm/body_format.h>
#include <velm/date.h>
#include <velm/result.h>

#include <stdint.h>

/* AddressKind: one of the six address fields of a parsed message. */
enum {
    EML_ADDRESS_FROM = 1,
    EML_ADDRESS_SENDER = 2,
    EML_ADDRESS_REPLY_TO = 3,
    EML_ADDRESS_TO = 4,
    EML_ADDRESS_CC = 5,
    EML_ADDRESS_BCC = 6
};

/* A mailbox handed out by the engine: two separately allocated texts, the address (empty, never
 * NULL, for a mailbox without one) and the display name (NULL when there is none). Released
 * with EmlMsgFreeMailboxes. */
typedef struct EmlMailboxPair {
    char* address;
    char* displayName;
} EmlMailboxPair;

/* ---- Mailboxes ---------------------------------------------------------------------------- */

/* The number of mailboxes of an address field. For Reply-To, To, Cc and Bcc with withGroups
 * set, the members of every group are counted too; for From and Sender groups never count.
 *   To: a, Team: b, c;   withGroups 1 -> 3,  withGroups 0 -> 1
 * A kind outside 1..6: -14. */
VELM_API int32_t EmlMsgGetMailboxCount(EmlHandle* handle, int32_t addressKind, int32_t withGroups,
                                       int32_t* count);

/* Mailbox index of an address field as a new array of one pair in *pair: the plain mailboxes
 * first, then (with groups, kinds 3..6) the group members in group order. A bad kind or index:
 * -14; no memory: -1. Free with EmlMsgFreeMailboxes(pair, 1). */
VELM_API int32_t EmlMsgGetMailbox(EmlHandle* handle, int32_t addressKind, int32_t withGroups,
                                  int32_t index, EmlMailboxPair** pair);

/* Frees both texts of each of the count pairs of *pairs, then the array, and sets *pairs to
 * NULL. pairs absent: -14; *pairs empty: 1. */
VELM_API int32_t EmlMsgFreeMailboxes(EmlMailboxPair** pairs, int32_t count);

/* ---- Groups (Reply-To, To, Cc, Bcc) --------------------------------------------------------
 * addressKind 3..6; another kind or a group index outside the list: -14. */

/* The number of groups of an address field.   To: a, Team: b, c;  ->  1 */
VELM_API int32_t EmlMsgGetGroupCount(EmlHandle* handle, int32_t addressKind, int32_t* count);

/* The name of group index under the text rule.   "Team" */
VELM_API int32_t EmlMsgGetGroupName(EmlHandle* handle, int32_t addressKind, int32_t index,
                                    char* buffer, int32_t* size);

/* The members of group index as a new array of pairs in *members (which must be NULL, else
 * -14) and their number in *count; an empty group gives 0 and no array; no memory: -1. Free
 * with EmlMsgFreeMailboxes(members, count). */
VELM_API int32_t EmlMsgGetGroupMembers(EmlHandle* handle, int32_t addressKind, int32_t index,
                                       EmlMailboxPair** members, int32_t* count);

/* ---- Date, subject, textual body ---------------------------------------------------------- */

/* The first Date field read and formatted under DATEOPTIONS:
 *   "Mon, 5 Jan 2004 09:07:03 +0200", DATE_DEFAULT -> "Mon, 5 Jan 2004 09:07".
 * No Date field: an empty text. A date that cannot be read, or lacks its day, month, year,
 * hour or minute: -5. No memory: -1. */
VELM_API int32_t EmlMsgGetDate(EmlHandle* handle, char* buffer, int32_t* size, int32_t dateOptions);

/* The first Subject field with its line breaks (CR LF) removed; nothing else is changed. */
VELM_API int32_t EmlMsgGetSubject(EmlHandle* handle, char* buffer, int32_t* size);

/* The textual body, chosen by a preferred BODYFORMAT (FORMAT_OTHER: the subtype in
 * otherFormat; any other value: no preference): the first textual body of that subtype, else
 * the last one; a message with a single textual body gives it whatever the preference. The
 * body is transfer-decoded and ends at its first NUL byte; no charset conversion is made.
 * Without a textual body: an empty text. */
VELM_API int32_t EmlMsgGetTextualBody(EmlHandle* handle, char* buffer, int32_t* size,
                                      int32_t bodyFormat, const char* otherFormat);

/* The subtype ("plain" without a Content-Type subtype) of the body the same choice gives. */
VELM_API int32_t EmlMsgGetTextualBodyFormat(EmlHandle* handle, char* buffer, int32_t* size,
                                            int32_t bodyFormat, const char* otherFormat);

/* The charset parameter ("us-ascii" without one) of the body the same choice gives. */
VELM_API int32_t EmlMsgGetTextualBodyCharSet(EmlHandle* handle, char* buffer, int32_t* size,
                                             int32_t bodyFormat, const char* otherFormat);

/* ---- The message's text (kind 2 only) ---------------------------------------------------- */

/* Lends the text the message was parsed from, exactly as it was read or received (for an
 * encapsulated message: its entity's body as stored), without copying it: *text points to
 * *length bytes, which may include NUL bytes and have no NUL after them, and stay valid until
 * the handle is destroyed; *text is never NULL. A message loaded from an empty file has the
 * length 0. Checks in order: handle absent or not of kind 2: -100; text or length absent: -14;
 * a text longer than 2^31 - 1 bytes: -5. */
VELM_API int32_t EmlMsgViewRawText(EmlHandle* handle, const char** text, int32_t* length);

/* ---- Attachments, encapsulated messages, MIME entities ------------------------------------ */

VELM_API int32_t EmlMsgGetAttachmentCount(EmlHandle* handle, int32_t* count);

/* Attachment index as a new kind-3 handle holding a copy of the entity. Bad index: -14. */
VELM_API int32_t EmlMsgGetAttachment(EmlHandle* handle, EmlHandle** attachment, int32_t index);

VELM_API int32_t EmlMsgGetEncapsulatedCount(EmlHandle* handle, int32_t* count);

/* Encapsulated message index as a new kind-2 handle, parsed from the entity's body as stored.
 * Bad index: -14. */
VELM_API int32_t EmlMsgGetEncapsulatedMessage(EmlHandle* handle, EmlHandle** message,
                                              int32_t index);

/* The MIME entities: of a composed message (kind 1) the number added to it; of a parsed
 * message (kind 2) its entities (the message itself when it is single-part, else its top-level
 * parts); of an entity (kind 3) the parts of its multipart body (none when it is not a
 * multipart that can be split). */
VELM_API int32_t EmlMsgGetEntityCount(EmlHandle* handle, int32_t* count);

/* MIME entity index as a new kind-3 handle. Bad index: -14. */
VELM_API int32_t EmlMsgGetEntity(EmlHandle* handle, EmlHandle** entity, int32_t index);

/* ---- Header fields (kinds 2 and 3) -------------------------------------------------------- */

/* The number of distinct header field names, letter case ignored. */
VELM_API int32_t EmlMsgGetHeaderFieldCount(EmlHandle* handle, int32_t* count);

/* Distinct name index (spelled as at its first appearance) and the body of occurrence
 * `occurrence` of that name, both under the text rule. A missing occurrence or index gives
 * absent texts (size 1), as does an empty body: the two are not told apart. */
VELM_API int32_t EmlMsgGetHeaderField(EmlHandle* handle, int32_t index, char* nameBuffer,
                                      int32_t* nameSize, char* bodyBuffer, int32_t* bodySize,
                                      int32_t occurrence);

/* The number of fields named like distinct name index, so that a caller can tell a field with
 * an empty body from a missing occurrence. A bad index: -14. */
VELM_API int32_t EmlMsgGetHeaderFieldOccurrenceCount(EmlHandle* handle, int32_t index,
                                                    int32_t* count);

/* ---- Entity fields (kinds 2 and 3; a message is read as its own header) ------------------- */

/* Type and subtype of the first Content-Type field: "text", "plain". */
VELM_API int32_t EmlEntityGetContentType(EmlHandle* handle, char* buffer, int32_t* size);
VELM_API int32_t EmlEntityGetContentSubtype(EmlHandle* handle, char* buffer, int32_t* size);

/* A parameter of the first Content-Type field, name compared ignoring letter case. */
VELM_API int32_t EmlEntityGetContentParameter(EmlHandle* handle, const char* name, char* buffer,
                                              int32_t* size);

/* The Content-Description body as stored. */
VELM_API int32_t EmlEntityGetDescription(EmlHandle* handle, char* buffer, int32_t* size);

/* The Content-Transfer-Encoding body, normalised; empty without the field (no 7bit default). */
VELM_API int32_t EmlEntityGetEncoding(EmlHandle* handle, char* buffer, int32_t* size);

/* The disposition type and a parameter of the first Content-Disposition field (the filename
 * exactly as written). */
VELM_API int32_t EmlEntityGetDispositionType(EmlHandle* handle, char* buffer, int32_t* size);
VELM_API int32_t EmlEntityGetDispositionParameter(EmlHandle* handle, const char* name, char* buffer,
                                                  int32_t* size);

/* The Content-ID body without comments and line breaks, backslash escapes undone:
 * "<abc> (comment)" -> "<abc> ". The size needed is counted before the escapes are undone, so
 * it can exceed the length written plus one. */
VELM_API int32_t EmlEntityGetContentId(EmlHandle* handle, char* buffer, int32_t* size);

/* ---- Entity bodies (kind 3 only) ---------------------------------------------------------- */

/* The body as stored, still transfer-encoded, under the text rule. */
VELM_API int32_t EmlEntityGetRawBody(EmlHandle* handle, char* buffer, int32_t* size);

/* The transfer-decoded bytes (base64 and quoted-printable decoded, other encodings as stored).
 * *size becomes the number of bytes, which may include NUL bytes; they are copied only when a
 * buffer of at least that capacity is given. No NUL is added. */
VELM_API int32_t EmlEntityGetDecodedBody(EmlHandle* handle, char* buffer, int32_t* size);

/* Lend an entity's body without copying it: *bytes points to *length bytes, which may include
 * NUL bytes and have no NUL after them, and stay valid until the handle is destroyed; *bytes is
 * never NULL. No body gives the length 0. Checks in order: handle absent or not of kind 3: -100;
 * bytes or length absent: -14; a body longer than 2^31 - 1 bytes: -5. */

/* The body as stored, still transfer-encoded; unlike EmlEntityGetRawBody, never copied. */
VELM_API int32_t EmlEntityViewRawBody(EmlHandle* handle, const char** bytes, int32_t* length);

/* The transfer-decoded bytes, as EmlEntityGetDecodedBody gives them. A base64 or
 * quoted-printable body is decoded once, on the first call, and kept with the handle (no
 * memory: -1); any other body is lent as stored, with no copy. */
VELM_API int32_t EmlEntityViewDecodedBody(EmlHandle* handle, const char** bytes, int32_t* length);

/* Writes the decoded bytes to a new file of mode 0600 (an empty body gives an empty file).
 * Without bit 0 of overwrite anything at path is left alone and the result is -5; with it the
 * file is replaced as EmlMsgSave replaces one (a temporary file renamed over it: the old file
 * is untouched until the new one is whole; a link is replaced, not written through). A file
 * that cannot be created or written: -5; no memory: -1. */
VELM_API int32_t EmlEntitySaveToFile(EmlHandle* handle, const char* path, int32_t overwrite);

#endif
