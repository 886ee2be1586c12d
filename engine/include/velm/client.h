/* velm engine: what the SMTP and POP3 clients share.
 *
 * A client is created by EmlSmtpCreate or EmlPop3Create and destroyed by EmlSmtpDestroy or
 * EmlPop3Destroy. Network calls block the calling thread; each wait for the server is bounded
 * by the client's time-out in whole seconds (30 by default).
 *
 * While a function runs on a client, the client is its own: a call on the same client from
 * inside its progress callback that would send, receive, change a setting or destroy it
 * (every function of this header, velm/smtp.h and velm/pop3.h but EmlSmtpGetLastResponse) is
 * refused with -5 and changes nothing, the client's last failure included. Reading the last
 * reply still answers. Other clients can be used freely from a callback.
 *
 * A client talks in clear text unless EmlClientSetSecurity asks for TLS. With TLS the
 * server's certificate is checked against the system's trusted authorities (or those of
 * EmlClientSetCaFile and EmlClientSetCaFolder) and must name the server as the client was
 * given it (host name or IPv4 address). -22: the secure connection could not be established;
 * -23: the certificate was not accepted; EmlClientGetFailureReason says why. */
#ifndef VELM_CLIENT_H
#define VELM_CLIENT_H

#include <velm/result.h>

/* An SMTP or POP3 client. A function of one protocol given a client of the other, or given a
 * message handle in place of a client, gives -100 before anything else (the tag that every
 * client and handle begins with is read first). */
typedef struct EmlClient EmlClient;

/* Called while a message is sent: before every chunk of at most 32768 bytes with the bytes
 * already sent, and once at the end with sent == total. Return 0 to abort the transfer (the
 * connection is closed, the call fails with -21); any other value goes on. The answer to the
 * last call is ignored. */
typedef int32_t (*EmlSendProgressFn)(EmlClient* client, int32_t sent, int32_t total, void* context);

/* Called while a message is retrieved: before every wait for data with the bytes held so far
 * for this reply (0 before the first), and once at the end with the full length. Return 0 to
 * abort (the connection is closed, the call fails with -21). */
typedef int32_t (*EmlReceiveProgressFn)(EmlClient* client, int32_t received, void* context);

/* Asked before each wait for the server (connecting, receiving, sending) and again whenever a
 * signal interrupts the wait. Return non-zero to abort: a wait for data closes the connection,
 * and the call fails with -21 (EML_ERROR_OPERATION_CANCELLED); 0 goes on waiting, within the
 * time-out as before. A signal handler that only sets a flag this reads makes Ctrl-C end a
 * stalled wait at once. */
typedef int32_t (*EmlInterruptCheckFn)(EmlClient* client, void* context);

/* Installs check with its context for every later call of the client; NULL removes it.
 * 1 for a client, -100 for none, -5 (nothing changed) from inside the client's own progress
 * callback. */
VELM_API int32_t EmlClientSetInterruptCheck(EmlClient* client, EmlInterruptCheckFn check,
                                            void* context);

/* Sets the longest wait for the server, in whole seconds, of every later call. 0 makes each
 * wait for data a poll; a negative value leaves the old one. 1 for a client, -100 for none, -5
 * (nothing changed) from inside the client's own progress callback. */
VELM_API int32_t EmlClientSetTimeout(EmlClient* client, int32_t seconds);

/* SECURITYMODES */
enum { SECURITY_NONE = 0, SECURITY_STARTTLS = 1, SECURITY_TLS = 2 };

/* Chooses how the next connect protects the connection:
 *   SECURITY_NONE      clear text throughout (the default)
 *   SECURITY_STARTTLS  clear text until the server is asked to upgrade: SMTP STARTTLS after
 *                      EHLO (then EHLO again), POP3 STLS after the greeting; a server that does
 *                      not offer it or refuses it gives -22, never clear text
 *   SECURITY_TLS       TLS from the first byte (by custom on ports 465 and 995)
 * client absent or not a client: -100; mode none of these: -14. */
VELM_API int32_t EmlClientSetSecurity(EmlClient* client, int32_t mode);

/* Trusts the authorities in file (PEM certificates) instead of the system's store, from the
 * next connect on; NULL goes back to the system's store. The file is read at the handshake
 * (unreadable or without a certificate: -22). client absent: -100. */
VELM_API int32_t EmlClientSetCaFile(EmlClient* client, const char* file);

/* As EmlClientSetCaFile, for a folder of certificates named by their hash (as c_rehash
 * makes it); file and folder may be given together. */
VELM_API int32_t EmlClientSetCaFolder(EmlClient* client, const char* folder);

/* insecure nonzero: accept any certificate for any name from the next connect on (neither the
 * chain nor the host name is checked). The connection is encrypted, but whoever sits in
 * between can read it. 0 checks again (the default). client absent: -100. */
VELM_API int32_t EmlClientSetInsecureSkipVerify(EmlClient* client, int32_t insecure);

/* *encrypted becomes 1 while the connection runs TLS, else 0. client absent: -100; encrypted
 * absent: -14. */
VELM_API int32_t EmlClientIsEncrypted(EmlClient* client, int32_t* encrypted);

/* Why the last attempt to secure the connection failed, in OpenSSL's words (for example
 * "the server's certificate was not accepted: certificate has expired"); empty when the last
 * connect or upgrade did not fail that way. buffer and *count as in EmlSmtpGetLastResponse:
 * *count must be 1 or more (else -14); buffer NULL: *count = length + 1; otherwise at most
 * *count - 1 characters are copied and NUL-terminated and *count = copied. */
VELM_API int32_t EmlClientGetFailureReason(EmlClient* client, char* buffer, int32_t* count);

/* Says goodbye: QUIT, then the connection is closed when the server agrees (SMTP 221, POP3 a
 * positive status; a POP3 server then removes the messages marked for deletion). A refusal
 * gives -7 and leaves the connection open. */
VELM_API int32_t EmlClientDisconnect(EmlClient* client);

/* What the system said about the client's last failure when the system caused it: a failed
 * name lookup, socket, connect, send, receive or wait, with the step and the server named.
 *   "connect to 127.0.0.1 port 1: Connection refused"
 *   "look up mail.invalid: Name or service not known"
 * None (an empty text) when the last failure had another cause, such as a server's reply or a
 * time-out, or when there was none; a later failure replaces it, a success leaves it. No result
 * code carries this: it is for telling a person why. Checks in order: client absent -100, size
 * absent -14; then the text rule: with a buffer of *size >= length + 1 the text is copied and
 * *size = length, else *size = length + 1 (1 for no text) and nothing is copied. */
VELM_API int32_t EmlClientGetSystemError(EmlClient* client, char* buffer, int32_t* size);

#endif
