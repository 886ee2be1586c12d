/* velm engine: parsed message files. */
#ifndef VELM_MESSAGE_FILE_H
#define VELM_MESSAGE_FILE_H

#include <velm/result.h>

/* Loads the message file at path into a new parsed message (kind 2) stored in *handle. Line
 * ends must be CR LF; the message ends at the file's first NUL byte. handle or path absent: -14;
 * the file cannot be opened, sized or read, is a directory, or is larger than 2^31 - 2 bytes:
 * -5; no memory: -1. A pipe, FIFO, device (/dev/stdin) or /proc file is read to its end, with
 * the same bound, waiting for the data of a connected writer; one that gives no byte at all
 * (a FIFO that no writer holds open when it is loaded, a writer that closes without writing)
 * is -5, not an empty message. An empty regular file is an empty message. On failure *handle
 * is not changed. */
VELM_API int32_t EmlMsgLoad(EmlHandle** handle, const char* path);

/* Saves a message to the file at path: a parsed message (kind 2) is written back from its
 * header fields and entities; a composed message (kind 1) is rendered for saving. Bit 0 of
 * overwrite allows replacing an existing file; without it anything at path (a dangling link
 * too) is left unchanged and the result is -5. The text is written to a temporary file beside
 * path and renamed over it, so an existing file is either untouched or wholly replaced, and a
 * failed save leaves nothing behind; a symbolic link at path is replaced, not written through;
 * a device or FIFO at path is written in place. New files get mode 0600, a replaced file keeps
 * its mode. handle absent or of kind 3: -100; path absent: -14; the file cannot be created or
 * written: -5; no memory: -1. */
VELM_API int32_t EmlMsgSave(EmlHandle* handle, const char* path, int32_t overwrite);

#endif
