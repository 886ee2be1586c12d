/* velm engine: the SMTP client.
 *
 *   EmlClient* c;  EmlSmtpCreate(&c, "127.0.0.1", 25);  EmlSmtpConnect(c);
 *   EmlSmtpSetCredentials(c, "user", "password");  EmlSmtpLogin(c);
 *   EmlSmtpSendMessage(c, message, NULL, NULL);  EmlClientDisconnect(c);  EmlSmtpDestroy(&c);
 *
 * Failures: -2 socket, -3 host not resolved, -4 time-out, -5 not connected or step not
 * allowed, -6 the server closed the connection, -7 a reply other than the one expected, -8
 * login refused, -21 aborted by the progress callback, -22 secure connection not established,
 * -23 server certificate not accepted, -101 socket library not started. TLS and its checks:
 * velm/client.h.
 *
 * A reply that breaks the reply syntax gives -7 as soon as the bad line is there: an empty
 * line, a line that does not begin with three digits, or a line of a multi-line reply whose
 * code differs from the first line's. The reply stays readable with EmlSmtpGetLastResponse.
 * EmlSmtpSendCommand reads one line only and does not examine it. */
#ifndef VELM_SMTP_H
#define VELM_SMTP_H

#include <velm/client.h>
#include <velm/result.h>

/* Creates an unconnected client for server (a dotted IPv4 address or a host name) and the low
 * 16 bits of port. client or server absent: -14; socket library not started: -101. */
VELM_API int32_t EmlSmtpCreate(EmlClient** client, const char* server, int32_t port);

/* Destroys *client (the connection is closed without QUIT) and sets *client to NULL. client
 * absent: -14; *client empty or not an SMTP client: -100; from inside the client's own
 * progress callback: -5, and the client lives on. */
VELM_API int32_t EmlSmtpDestroy(EmlClient** client);

/* Connects, reads the greeting (it must be 220, else QUIT and -7; the greeting then stays the
 * reply EmlSmtpGetLastResponse gives, since it says why), then introduces this host
 * with EHLO, falling back to HELO when EHLO is refused. The domain announced is the one set by
 * EmlSmtpSetHelloDomain, else the host's canonical name, else, when the host's name cannot be
 * read or does not resolve, the address literal of the connection's own end ("[127.0.0.1]",
 * "[IPv6:2001:db8::1]"). -2 when the socket cannot tell that address. With SECURITY_TLS the
 * handshake comes first; with SECURITY_STARTTLS then STARTTLS (the EHLO reply must offer it
 * and the reply must be 220 with nothing behind it, else -22 and the connection is closed),
 * the handshake, and EHLO again. */
VELM_API int32_t EmlSmtpConnect(EmlClient* client);

/* Sets the domain the client announces in EHLO and HELO from the next EmlSmtpConnect on, for
 * servers that check it; NULL goes back to the host's own name (see EmlSmtpConnect). Checks in
 * order: client absent or not an SMTP client -100; domain neither a domain nor an address
 * literal -14. A domain is labels of letters, digits and hyphens (no hyphen first or last, at
 * most 63 characters each, 255 in all) joined by single dots; an address literal is an IPv4
 * address or "IPv6:" and an IPv6 address, in brackets. So spaces, control characters, other
 * bytes, an empty text, a leading, trailing or doubled dot are refused.
 *   "mail.example.com", "localhost", "[192.0.2.1]", "[IPv6:2001:db8::1]"  ->  1
 *   "", "mail example.com", "mail.example.com.", "[192.0.2]", "m\r\nRSET"  ->  -14 */
VELM_API int32_t EmlSmtpSetHelloDomain(EmlClient* client, const char* domain);

/* Stores copies of the credentials for EmlSmtpLogin; NULL clears one. */
VELM_API int32_t EmlSmtpSetCredentials(EmlClient* client, const char* userName,
                                       const char* password);

/* AUTHMETHODS */
enum { AUTH_DEFAULT = 0, AUTH_LOGIN = 1, AUTH_PLAIN = 2 };

/* Chooses the login of EmlSmtpLogin: AUTH_DEFAULT is AUTH PLAIN over TLS when the server
 * offers it and AUTH LOGIN otherwise (always AUTH LOGIN in clear text); AUTH_LOGIN and
 * AUTH_PLAIN use that mechanism whatever the server offers. client absent or not an SMTP
 * client: -100; method none of these: -14. */
VELM_API int32_t EmlSmtpSetAuthMethod(EmlClient* client, int32_t method);

/* Logs in with the stored credentials, by AUTH LOGIN or AUTH PLAIN (EmlSmtpSetAuthMethod).
 * -5 unless the server accepted EHLO; AUTH LOGIN: -7 when a challenge is not 334; -8 when the
 * server refuses the credentials. */
VELM_API int32_t EmlSmtpLogin(EmlClient* client);

/* Sends one command line as written (CR LF is added when it does not end with one) and reads
 * the first line of the reply, whatever its code; the rest of a multi-line reply is discarded
 * before the next command. command absent: -14. */
VELM_API int32_t EmlSmtpSendCommand(EmlClient* client, const char* command);

/* The last reply as received, line ends included. *count must be 1 or more (else -14).
 *   no reply held:   buffer NULL -> *count = 1;  else buffer = "", *count = 0
 *   buffer NULL:     *count = length + 1
 *   otherwise:       at most *count - 1 characters copied and NUL-terminated, *count = copied */
VELM_API int32_t EmlSmtpGetLastResponse(EmlClient* client, char* buffer, int32_t* count);

/* Sends a composed message (handle of kind 1) in one transaction on the open connection:
 * MAIL FROM with the first author, RCPT TO for every envelope recipient, DATA with the
 * rendered text. progress (may be NULL) is called with context while the text is sent. An
 * envelope address (the first author, every recipient and recipient group member) holding
 * "<", ">", a space, a tab or another control byte outside a quoted local part: -13, before
 * anything is sent (the composition functions refuse such addresses already); no envelope
 * recipient: -11. */
VELM_API int32_t EmlSmtpSendMessage(EmlClient* client, EmlHandle* message,
                                    EmlSendProgressFn progress, void* context);

#endif
