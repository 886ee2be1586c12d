/* Compiled as C: the public header uses C types only and the shared library exports it. */
#include <velm/velm.h>

#include <stdio.h>
#include <string.h>

int main(void) {
    const char* text = EmlResultText(EML_ERROR_TIMEOUT);
    EmlHandle* handle = NULL;
    if (text == NULL || strcmp(text, "The timeout period has expired") != 0) return 1;
    if (EmlResultPublicValue(EML_ERROR_INVALID_HANDLE) != 20100) return 1;
    if (EmlHandleDestroy(&handle) != EML_ERROR_INVALID_HANDLE) return 1;
    if (EmlShowViewDialog(NULL, 0, NULL, VDLG_ENABLE_REPLY | VDLG_ENABLE_SAVEAS) !=
        EML_ERROR_INVALID_HANDLE)
        return 1;
    puts("ok");
    return 0;
}
