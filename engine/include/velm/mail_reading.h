/* velm engine: reading real mail the way mail readers do.
 *
 * The other functions give a message exactly as its header fields and parts are written.
 * Mail as users have it is often written otherwise: files with LF line ends, an mbox "From "
 * line before the header, RFC 2047 encoded words in subjects and names, file names in RFC
 * 2231 form or only in Content-Type, bodies in other charsets, the text inside a
 * multipart/alternative inside a multipart/mixed, obsolete zone names in dates. These
 * functions read such mail; nothing here changes what the other functions give.
 *
 * Text comes out in UTF-8. Bytes that are not valid in their charset become U+FFFD, so the
 * text is always valid UTF-8 where it was converted. Charsets are whatever the C library's
 * iconv knows, with the loose labels of real mail read as mail readers read them: 8-bit text
 * labelled us-ascii (or with no charset, or an unknown one) is UTF-8 when it is valid UTF-8,
 * else windows-1252; iso-8859-1 is read as windows-1252, gb2312 as GB18030, ks_c_5601-1987 as
 * CP949, big5 as Big5-HKSCS.
 *
 * Arguments are checked in the order handle (-100), required pointers and option bits (-14),
 * then the work; failures of the work are recorded in the LastResult of the message or entity.
 * Text results follow the text rule of velm/query.h: *size is the capacity on entry; the text
 * and its NUL are copied when they fit and *size becomes the length, else *size becomes the
 * size needed; a missing text reads as empty (size 1). */
#ifndef VELM_MAIL_READING_H
#define VELM_MAIL_READING_H

#include <velm/body_format.h>
#include <velm/date.h>
#include <velm/result.h>

#include <stdint.h>

/* LOADOPTIONS: bits combined with |. */
enum {
    /* When the file holds no CR LF at all, every LF is read as CR LF. */
    EML_LOAD_LF_TO_CRLF = 1,
    /* A first line that begins with "From " (the mbox separator) is not read. */
    EML_LOAD_SKIP_MBOX_FROM = 2
};

/* ---- Loading -------------------------------------------------------------------------------- */

/* Loads the message file at path like EmlMsgLoad, after the changes options ask for; the
 * mbox line goes first, so the line-end rule looks at the rest. *applied, when applied is
 * given, receives the option bits that changed something (0 on failure), so that a caller can
 * tell its user that a file was read with converted line ends.
 *   "From a@b Mon Jan  5 09:07:03 2004\nSubject: hi\n\nbody\n", both bits
 *     -> Subject "hi", body "body\r\n", *applied 3
 *   "Subject: hi\r\n\r\nbody\n" (one CR LF), EML_LOAD_LF_TO_CRLF -> as EmlMsgLoad, *applied 0
 * handle or path absent, or a bit other than the two above: -14; then as EmlMsgLoad (-5 for a
 * file that cannot be read, -1 without memory). On failure *handle is not changed. */
VELM_API int32_t EmlMsgLoadWithOptions(EmlHandle** handle, const char* path, int32_t options,
                                       int32_t* applied);

/* ---- Header text ---------------------------------------------------------------------------- */

/* Header text (a subject, a display name, any unstructured field body) with its RFC 2047
 * encoded words decoded to UTF-8.
 *   "=?ISO-8859-1?Q?Andr=E9?= Pirard"            -> "André Pirard"
 *   "=?utf-8?B?SGVsbG8=?= =?utf-8?B?IHdvcmxk?="  -> "Hello world"
 *   "=?utf-8?q?caf=C3?= =?utf-8?q?=A9?="         -> "café"
 *   "=?x-unknown?Q?a?=", "=?utf-8?B?@@@?="       -> unchanged
 * White space between two encoded words is dropped (RFC 2047), and adjacent words of one
 * charset are joined before conversion, so that a character split between two words comes
 * out whole. Words are decoded wherever they stand, also inside a word or quotes. A word whose
 * charset iconv does not know, whose encoding is not B or Q, or whose base64 cannot be read
 * stays exactly as written; the text outside encoded words is not changed.
 * text or size absent: -14. Otherwise 1. */
VELM_API int32_t EmlHeaderDecodeText(const char* text, char* buffer, int32_t* size);

/* ---- Entities (kind 3; kinds 2 and 3 where said) ------------------------------------------- */

/* The file name of an entity (kinds 2 and 3) as mail readers find it, in UTF-8: the first
 * name that is not empty of Content-Disposition filename in RFC 2231 form (filename*=, or the
 * continuations filename*0*=, filename*1= ... with the charset of the first), Content-
 * Disposition filename, Content-Type name in RFC 2231 form, Content-Type name. Plain values
 * have their encoded words decoded. The name ends at a NUL byte; it is not sanitised and may
 * hold "/" or "..", so make it safe before making a file of it. No name: an empty text.
 *   attachment; filename*=iso-8859-1'en'%A3%20rates.txt      -> "£ rates.txt"
 *   attachment; filename*0*=utf-8''%E2%82%AC; filename*1=".txt" -> "€.txt"
 *   application/pdf; name="=?utf-8?B?w6lkaXQucGRm?="        -> "édit.pdf" */
VELM_API int32_t EmlEntityGetFileName(EmlHandle* handle, char* buffer, int32_t* size);

/* The body of an entity (kind 3) transfer-decoded and converted to UTF-8 from the charset
 * parameter of its Content-Type (us-ascii without one), up to its first NUL after conversion
 * (UTF-16 text is read whole). Meant for text entities; any other body is read as text too.
 *   text/plain; charset=iso-8859-1, quoted-printable "caf=E9" -> "café"
 *   text/plain (no charset), 8bit "caf\xC3\xA9"               -> "café" (valid UTF-8)
 *   text/plain (no charset), 8bit "\x93hi\x94"                -> "“hi”" (windows-1252)
 * No body: an empty text. An unrecognised transfer encoding (x-uuencode): -5. */
VELM_API int32_t EmlEntityGetUtf8Text(EmlHandle* handle, char* buffer, int32_t* size);

/* The same text lent without copying, as EmlEntityViewDecodedBody lends the decoded body:
 * *bytes points to *length bytes (no NUL among them or after them), valid until the handle is
 * destroyed; *bytes is never NULL. Worked out on the first call and kept with the handle; where
 * the decoded body already is the text (valid UTF-8 under a UTF-8 or ASCII label), that body is
 * lent, and later views of the decoded body lend the same bytes. Checks in order: handle absent
 * or not of kind 3: -100; bytes or length absent: -14; no body: an empty text; an unrecognised
 * transfer encoding: -5; an entity the queries did not hand out: -5; no memory: -1; a text
 * longer than 2^31 - 1 bytes: -5. */
VELM_API int32_t EmlEntityViewUtf8Text(EmlHandle* handle, const char** bytes, int32_t* length);

/* ---- Messages (kind 2) ---------------------------------------------------------------------- */

/* The text body a mail reader shows, searched through nested multiparts, as a new kind-3
 * handle in *entity (destroy it with EmlHandleDestroy); *entity becomes NULL when the message
 * has no such body. bodyFormat is the preferred BODYFORMAT (FORMAT_OTHER: the subtype in
 * otherFormat; any other value: no preference).
 *   - a text part (or one without Content-Type) counts when it is not an attachment and its
 *     subtype is plain, html, enriched or the preferred one;
 *   - multipart/alternative: the first part whose text has the preferred subtype, else the
 *     last part with a text; a part whose text is only white space (senders often leave the
 *     text/plain empty) is taken only when no part has more;
 *   - multipart/related: its root (the "start" part, else the first), else as mixed;
 *   - any other multipart: the first part with a text that is not an attachment (in a digest,
 *     parts without Content-Type are messages and are passed over);
 *   - encapsulated messages are not searched; nesting deeper than 32 multiparts gives none.
 *   multipart/mixed [multipart/alternative [text/plain, text/html], image/png]
 *     FORMAT_PLAIN -> the text/plain part;  no preference -> the text/html part
 * The subtype and charset of the body are then read with EmlEntityGetContentSubtype and
 * EmlEntityGetContentParameter, its text with EmlEntityGetUtf8Text. entity absent: -14; no
 * memory: -1. */
VELM_API int32_t EmlMsgGetBestTextBody(EmlHandle* handle, EmlHandle** entity, int32_t bodyFormat,
                                       const char* otherFormat);

/* The UTF-8 text (EmlEntityGetUtf8Text) of the body EmlMsgGetBestTextBody chooses; an empty
 * text when there is none. size absent: -14; no memory: -1. */
VELM_API int32_t EmlMsgGetBestText(EmlHandle* handle, char* buffer, int32_t* size,
                                   int32_t bodyFormat, const char* otherFormat);

/* EmlMsgGetDate, with the obsolete zone names of RFC 5322 read where the date has no numeric
 * zone: UT, GMT (and UTC) +0000, EST -0500, EDT -0400, CST -0600, CDT -0500, MST -0700, MDT
 * -0600, PST -0800, PDT -0700, the military letters A-I and K-Z -0000, letter case ignored.
 *   "Tue, 05 Jan 2004 09:07:03 EST", DATE_INCLUDE_SECONDS | DATE_INCLUDE_TIMEZONE
 *     -> "Tue, 5 Jan 2004 09:07:03 -0500" (EmlMsgGetDate gives no zone)
 * Every other date reads as with EmlMsgGetDate: no Date field: an empty text; a date that
 * cannot be read or formatted: -5; no memory: -1. */
VELM_API int32_t EmlMsgGetDateWithZoneNames(EmlHandle* handle, char* buffer, int32_t* size,
                                            int32_t dateOptions);

#endif
