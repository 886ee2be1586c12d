/* velm engine: result codes, handles and the conventions every Eml... function shares.
 *
 * Every engine function returns an int32_t EmlResult: 1 for success, 2 to 8 for the outcome of a
 * dialog, a negative code for a failure. Values come back through out-parameters. Arguments are
 * checked in the order handle (-100), required pointers (-14), content, then the work; the
 * first failing check decides. No exception ever leaves the engine. */
#ifndef VELM_RESULT_H
#define VELM_RESULT_H

#include <stdint.h>

#ifdef __cplusplus
#define VELM_EXTERN_C extern "C"
#else
#define VELM_EXTERN_C
#endif
#define VELM_API VELM_EXTERN_C __attribute__((visibility("default")))

/* ERRORCODES */
enum {
    EML_SUCCESS = 1,
    EML_COMPDLG_MESSAGE_SENT = 2,
    EML_COMPDLG_MESSAGE_UPDATED = 3,
    EML_COMPDLG_CANCELED = 4,
    EML_VIEWDLG_REPLY = 5,
    EML_VIEWDLG_REPLYALL = 6,
    EML_VIEWDLG_FORWARD = 7,
    EML_VIEWDLG_CLOSED = 8,

    EML_ERROR_ALLOC_MEMORY_FAILED = -1,
    EML_ERROR_SOCKET_ERROR = -2,
    EML_ERROR_RESOLVE_HOST_FAILED = -3,
    EML_ERROR_TIMEOUT = -4,
    EML_ERROR_FAILED = -5,
    EML_ERROR_CONNECTION_CLOSED = -6,
    EML_ERROR_UNEXPECTED_SERVER_RESPONSE = -7,
    EML_ERROR_AUTHENTICATION_FAILED = -8,
    EML_ERROR_NO_AUTHORS_SPECIFIED = -9,
    EML_ERROR_MUST_SPECIFY_SENDER = -10,
    EML_ERROR_NO_RECIPIENTS_SPECIFIED = -11,
    EML_ERROR_INVALID_DISPLAY_NAME = -12,
    EML_ERROR_INVALID_EMAIL_ADDRESS = -13,
    EML_ERROR_INVALID_PARAMETER = -14,
    EML_ERROR_INVALID_HEADER_FIELD_BODY = -15,
    EML_ERROR_INVALID_HEADER_FIELD_NAME = -16,
    EML_ERROR_MUST_ENCODE_BODY = -17,
    EML_ERROR_INVALID_FORMAT = -18,
    EML_ERROR_INVALID_CHARSET = -19,
    EML_ERROR_ADDING_ATTACHMENT_FAILED = -20,
    EML_ERROR_OPERATION_CANCELLED = -21,
    /* The TLS handshake failed, or STARTTLS/STLS was not offered, was refused, or was followed
     * by bytes the server sent before the handshake. */
    EML_ERROR_SECURE_CONNECTION_FAILED = -22,
    /* The server's certificate did not pass: unknown authority, expired, another host name. */
    EML_ERROR_CERTIFICATE_NOT_VERIFIED = -23,
    /* -100 has a text but no public name: an absent handle or one of the wrong kind. */
    EML_ERROR_INVALID_HANDLE = -100,
    EML_ERROR_SOCK_INIT_FAILED = -101,
    EML_ERROR_INVALID_WND_HANDLE = -102,
    EML_ERROR_CREATE_DLG_FAILED = -103
};

/* Kinds of message object behind a handle. */
enum {
    EML_HANDLE_COMPOSED_MESSAGE = 1,
    EML_HANDLE_PARSED_MESSAGE = 2,
    EML_HANDLE_MIME_NODE = 3
};

/* An engine handle: a message object and its kind, allocated and freed by the engine. Every
 * handle and every client (velm/client.h) begins with a tag that gives its kind, and every
 * function reads it before anything else: a client passed as a handle, or a handle of a kind
 * the function does not take, gives -100 and is left as it was. */
typedef struct EmlHandle EmlHandle;

/* The text of a failure code, or NULL for a code without one (only -1..-23 and -100..-103
 * have texts).   EmlResultText(-4) -> "The timeout period has expired";  EmlResultText(-24)
 * -> NULL. */
VELM_API const char* EmlResultText(int32_t code);

/* The public ERRORCODES value of a failure: 20000 - code.   -1 -> 20001, -100 -> 20100. */
VELM_API int32_t EmlResultPublicValue(int32_t code);

/* The kind of the object behind a handle (1, 2 or 3), or -100 for an absent handle or one that
 * is not a handle (a client). */
VELM_API int32_t EmlHandleKind(const EmlHandle* handle);

/* Destroys the object behind *handle whatever its kind, frees the handle and sets *handle to
 * NULL. handle absent: -14; *handle empty or not a handle (a client): -100; otherwise 1. */
VELM_API int32_t EmlHandleDestroy(EmlHandle** handle);

#endif
