/* The engine from C: compose a message, save it, load it back and read it. */
#include <velm/velm.h>

#include <stdio.h>
#include <stdlib.h>

/* Returns 1 after printing, so that main can report a failed step and set its exit status in one
   return statement. */
static int fail(const char* step, int32_t rc) {
    fprintf(stderr, "%s: %s (%d)\n", step, EmlResultText(rc), (int)EmlResultPublicValue(rc));
    return 1;
}

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "example.eml";
    EmlHandle* message = NULL;
    EmlMailboxItem author = {"joe@example.com", "Joe Q. Public"};
    EmlMailboxItem reader = {"ann@example.com", NULL};
    /* An address needs exactly one at sign and this text has none, so the add below is refused;
       the result is printed and composing goes on. */
    EmlMailboxItem bad = {"not an address", NULL};
    int32_t rc;

    if ((rc = EmlMsgCreate(&message)) != EML_SUCCESS) return fail("create", rc);
    EmlMsgAddAuthor(message, &author);
    EmlMsgAddRecipient(message, &reader, RCPT_TO);
    rc = EmlMsgAddRecipient(message, &bad, RCPT_TO); /* refused: -13 */
    printf("adding \"%s\" gives %s (%d)\n", bad.address, EmlResultText(rc),
           (int)EmlResultPublicValue(rc));
    EmlMsgSetSubject(message, "Hello from C");
    EmlMsgSetTextualBody(message, "Hi Ann,\r\nthis was composed in C.\r\n", FORMAT_PLAIN, NULL,
                         NULL, BODY_ENC_AUTO);
    rc = EmlMsgSave(message, path, 1);
    /* Destroyed before rc is tested, so that the message is released when the save fails too. */
    EmlHandleDestroy(&message);
    if (rc != EML_SUCCESS) return fail("save", rc);

    EmlHandle* parsed = NULL;
    if ((rc = EmlMsgLoad(&parsed, path)) != EML_SUCCESS) return fail("load", rc);
    char subject[256];
    /* Goes in as the capacity of subject and comes back as the length of the text without its NUL. */
    int32_t size = sizeof subject;
    EmlMsgGetSubject(parsed, subject, &size);
    EmlMailboxPair* from = NULL;
    EmlMsgGetMailbox(parsed, EML_ADDRESS_FROM, 0, 0, &from);
    printf("saved %s: \"%s\" from %s <%s>\n", path, subject, from->displayName, from->address);
    /* Must follow the printf, which still reads both strings through the pair. */
    EmlMsgFreeMailboxes(&from, 1);
    EmlHandleDestroy(&parsed);
    return 0;
}
