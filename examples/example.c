/* A first look at the engine through its public C interface: the result codes and their
 * texts, as a program would report them to its user. */
#include <velm/velm.h>

#include <stdio.h>

int main(void) {
    const int32_t codes[] = {EML_ERROR_INVALID_EMAIL_ADDRESS, EML_ERROR_TIMEOUT,
                             EML_ERROR_INVALID_HANDLE, -22};
    EmlHandle* handle = NULL;
    for (size_t i = 0; i < sizeof codes / sizeof codes[0]; ++i) {
        const char* text = EmlResultText(codes[i]);
        printf("%6d  %-5d  %s\n", (int)EmlResultPublicValue(codes[i]), (int)codes[i],
               text ? text : "(no text)");
    }
    printf("destroying an empty handle gives %d\n", (int)EmlHandleDestroy(&handle));
    return 0;
}
