/* velm engine: the POP3 client.
 *
 *   EmlClient* c;  EmlPop3Create(&c, "127.0.0.1", 110);  EmlPop3Connect(c);
 *   EmlPop3Login(c, "user", "password");  EmlPop3Stat(c, &count, &size);
 *   EmlPop3GetMessage(c, &message, 1, RETRMSG_DEFAULT, NULL, NULL);
 *   EmlClientDisconnect(c);  EmlPop3Destroy(&c);
 *
 * Every command but the login needs a successful EmlPop3Login first (else -5); message
 * numbers count from 1 (below 1: -14, nothing sent). A refused command gives -7, a refused
 * password -8; the other failures are those of velm/smtp.h. */
#ifndef VELM_POP3_H
#define VELM_POP3_H

#include <velm/client.h>
#include <velm/result.h>

/* RETRMSGOPTIONS */
enum { RETRMSG_DEFAULT = 0, RETRMSG_HEADER_ONLY = 1 };

/* The longest unique-id kept, in characters. */
enum { EML_UNIQUE_ID_MAX = 70 };

/* A unique-id asked for (messageNumber, set by the caller) and returned (uniqueId). */
typedef struct EmlUniqueIdRecord {
    int32_t messageNumber;
    char uniqueId[EML_UNIQUE_ID_MAX + 1];
} EmlUniqueIdRecord;

/* As EmlSmtpCreate, for a POP3 client. */
VELM_API int32_t EmlPop3Create(EmlClient** client, const char* server, int32_t port);

/* As EmlSmtpDestroy; messages marked for deletion stay on the server. */
VELM_API int32_t EmlPop3Destroy(EmlClient** client);

/* Connects and reads the greeting line. */
VELM_API int32_t EmlPop3Connect(EmlClient* client);

/* USER and PASS. -5 when already logged in or a credential is absent; -14 when one holds CR
 * or LF (nothing is sent); -7 user refused; -8 password refused. */
VELM_API int32_t EmlPop3Login(EmlClient* client, const char* userName, const char* password);

/* NOOP. */
VELM_API int32_t EmlPop3Noop(EmlClient* client);

/* STAT: the number of messages and the drop's size in bytes. Either out may be NULL (not
 * written); both NULL: -14. An answer without both numbers: -5. */
VELM_API int32_t EmlPop3Stat(EmlClient* client, int32_t* count, int32_t* size);

/* LIST n: the size of message n in bytes. size absent: -14. */
VELM_API int32_t EmlPop3List(EmlClient* client, int32_t messageNumber, int32_t* size);

/* UIDL n for record->messageNumber; record->uniqueId receives at most 70 characters. record
 * absent: -14. */
VELM_API int32_t EmlPop3Uidl(EmlClient* client, EmlUniqueIdRecord* record);

/* Retrieves message n (RETR, or TOP n 0 with RETRMSG_HEADER_ONLY) and parses it into a new
 * handle of kind 2 in *message (destroy it with EmlHandleDestroy). progress (may be NULL) is
 * called with context while the message arrives. The end line and the dot-stuffing are read
 * in the bytes as received; NUL bytes are dropped from the message afterwards. message absent:
 * -14; a refused retrieval, or a reply of more than 2147483646 bytes (the largest message the
 * engine holds) without its end line: -7. */
VELM_API int32_t EmlPop3GetMessage(EmlClient* client, EmlHandle** message, int32_t messageNumber,
                                   int32_t options, EmlReceiveProgressFn progress, void* context);

/* DELE n: marks message n; the server removes it when the client disconnects. */
VELM_API int32_t EmlPop3Dele(EmlClient* client, int32_t messageNumber);

/* RSET: unmarks every message marked for deletion. */
VELM_API int32_t EmlPop3Rset(EmlClient* client);

#endif
