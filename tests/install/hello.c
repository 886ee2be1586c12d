/* A downstream C program: compose, save, load and read back through the installed library. */
#include <velm/velm.h>

#include <stdio.h>
#include <string.h>

/* Returns 2 for a wrong argument count, 1 when a checked call fails or the subject comes back
   different, and 0 otherwise. */
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    EmlHandle* message = NULL;
    EmlMailboxItem ann = {"ann@example.com", NULL};
    if (EmlMsgCreate(&message) != EML_SUCCESS) return 1;
    EmlMsgAddRecipient(message, &ann, RCPT_TO);
    EmlMsgSetSubject(message, "Installed");
    if (EmlMsgSave(message, argv[1], 1) != EML_SUCCESS) return 1;
    EmlHandleDestroy(&message);

    EmlHandle* parsed = NULL;
    char subject[64];
    int32_t size = sizeof subject;
    if (EmlMsgLoad(&parsed, argv[1]) != EML_SUCCESS) return 1;
    EmlMsgGetSubject(parsed, subject, &size);
    EmlHandleDestroy(&parsed);
    /* The subject was copied into the local buffer, so it outlives the handle. */
    puts(subject);
    return strcmp(subject, "Installed") != 0;
}
