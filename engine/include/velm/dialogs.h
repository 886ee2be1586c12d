/* velm engine: the two ready-made modal dialogs, in which a user composes and sends a message
 * or reads one and opens or saves its attachments.
 *
 *   EmlHandle* m;  EmlMsgLoad(&m, "in.eml");
 *   switch (EmlShowViewDialog(m, 0, "Inbox", VDLG_ENABLE_REPLY | VDLG_ENABLE_SAVEAS)) {
 *   case EML_VIEWDLG_REPLY: ... build the reply ...; break;
 *   case EML_ERROR_CREATE_DLG_FAILED: ... no display here ...; break;
 *   }
 *
 * The dialogs run modally on the calling thread, in the process's Qt application: one is
 * created on the first dialog when the process has none, and kept for the life of the process.
 * Qt is loaded only with the first dialog (libvelm_dialogs_qt.so, beside this library), so a
 * program that never shows one never loads it. Nothing has to be initialised first (there is no
 * COM on this platform, so the result -5 of a failed COM start does not occur).
 *
 * Common failures, after the checks of each function:
 *   -103  the dialog cannot be shown here: no display (none of DISPLAY, WAYLAND_DISPLAY and
 *         QT_QPA_PLATFORM is set, or the display cannot be reached), the dialog module is not
 *         installed, the process's Qt application is not a widgets application, or the call
 *         comes from another thread than that application's;
 *   -102  parent is not 0 and not the native id of a window (an X11 window id under xcb);
 *   -1    no memory.
 * The caller's program keeps running in every case: Qt is never allowed to abort it. */
#ifndef VELM_DIALOGS_H
#define VELM_DIALOGS_H

#include <velm/client.h>
#include <velm/result.h>

/* VIEWDLGOPTIONS: bits combined with |; other bits are ignored. */
enum {
    VDLG_DEFAULT = 0,
    VDLG_ENABLE_REPLY = 1,    /* the Reply button and menu item */
    VDLG_ENABLE_REPLYALL = 2, /* Reply to All */
    VDLG_ENABLE_FORWARD = 4,  /* Forward */
    VDLG_ENABLE_SAVEAS = 8    /* File > Save As..., which saves the whole message */
};

/* COMPDLGOPTIONS: bits combined with |. */
enum {
    CDLG_DEFAULT = 0,
    CDLG_ENABLE_UPDATE = 1 /* closing after changes asks whether to update the message, which
                              writes the boxes back without sending */
};

/* Shows a parsed message (handle of kind 2) or a MIME entity (kind 3) in the view dialog:
 * sender, To, Cc (never Bcc), date, subject, plain-text body, and a list of the attachments
 * and encapsulated messages, all read-only. The user can open an attachment with the desktop's
 * program for it (through a copy in a private folder, mode 0700, deleted with the folder when
 * the dialog ends), open an encapsulated message or a multipart attachment in a nested view
 * dialog, save an attachment, save the whole message (with VDLG_ENABLE_SAVEAS), and end the
 * dialog with Reply, Reply to All or Forward when options enables them. The dialog builds no
 * reply and never changes the message. An entity is shown as a message made from its own
 * header fields and body. caption (may be NULL) is the window title; parent is 0 for none or
 * the owner's native window id.
 * Checks, in order: handle absent or of kind 1: -100; no memory for the caption or for the
 * message made from an entity: -1; then the common failures above (-103, -102).
 * Result: EML_VIEWDLG_REPLY (5), EML_VIEWDLG_REPLYALL (6), EML_VIEWDLG_FORWARD (7) as the user
 * chose, or EML_VIEWDLG_CLOSED (8) when the dialog was closed (Close, Esc, the close box). */
VELM_API int32_t EmlShowViewDialog(EmlHandle* handle, int64_t parent, const char* caption,
                                   int32_t options);

/* Shows a composed message (handle of kind 1) in the compose dialog, over an SMTP client that
 * is not yet connected (EmlSmtpCreate with its server, credentials and time-out set). The user
 * edits the recipients, subject, body and attachments; Send validates the recipient boxes,
 * writes the boxes back into the message and transmits it with one connect-and-send on client;
 * Update (with CDLG_ENABLE_UPDATE) writes them back without sending. progress (may be NULL) is
 * called with context while the message is sent, and is removed from the client again when the
 * dialog ends. caption (may be NULL) is the window title; parent is 0 for none or the owner's
 * native window id.
 * Rewriting replaces the message's recipients (without display names), header fields,
 * attachments, encapsulated messages and entities with the dialog's and always adds an
 * X-Priority field; the authors, reply-to and sender stay. The body becomes the box's text as a
 * plain body, in UTF-8 when it is not ASCII; such a subject goes out as RFC 2047 encoded words.
 * Checks, in order: client absent or not an SMTP client, or handle absent or not of kind 1:
 * -100; a call already running on the client (from its own progress callback, or another
 * dialog over it): -5; no memory: -1; then the common failures above (-103, -102); the
 * dialog's private folder, or the copy there of one of the message's attachments, cannot be
 * made: -103 (the message would otherwise lose that attachment on Send).
 * Result: EML_COMPDLG_MESSAGE_SENT (2) the message was rewritten and sent;
 * EML_COMPDLG_MESSAGE_UPDATED (3) rewritten, not sent; EML_COMPDLG_CANCELED (4) closed with the
 * message unchanged; another negative value: the transfer failed with that failure (the
 * client's last error) after the message was rewritten. */
VELM_API int32_t EmlShowSendDialog(EmlClient* client, EmlHandle* handle, int64_t parent,
                                   const char* caption, int32_t options, EmlSendProgressFn progress,
                                   void* context);

#endif
