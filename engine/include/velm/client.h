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
 * reply still answers. Other clients can be used freely from a callback. */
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
