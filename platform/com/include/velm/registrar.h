/* velm automation runtime: the registrar, which runs registration scripts in the usual
 * registrar syntax against the registry stand-in's user file:
 *
 *   HKCR
 *   {
 *       NoRemove CLSID
 *       {
 *           ForceRemove {%CLSID%} = s '%NAME%'
 *           {
 *               InprocServer32 = s '%MODULE%'
 *               {
 *                   val ThreadingModel = s 'Apartment'
 *               }
 *           }
 *       }
 *   }
 *
 * Tokens are separated by white space; 'text' is quoted with '' for a quote; s is a string
 * value, d a 32-bit number. Registering: ForceRemove deletes the key and everything below it
 * before writing it again, Delete deletes it, every other key is created when missing and
 * gets the values given. Unregistering: NoRemove keys stay (their subkeys are processed),
 * ForceRemove keys go with everything below them, other keys go once nothing is left below
 * them. Only HKCR (HKEY_CLASSES_ROOT) exists.
 *
 * Before the script runs, %NAME% is replaced by the value of the replacement NAME (names
 * compare ignoring letter case) and %% by %. The whole script is applied in one write: it
 * either takes effect entirely or not at all. Failures: E_INVALIDARG for a script or
 * replacement that cannot be read (the error information says where), or the registry's
 * failure. */
#ifndef VELM_REGISTRAR_H
#define VELM_REGISTRAR_H

#include <velm/com.h>

typedef struct VelmReplacement {
    const char* name;
    const char* value; /* UTF-8 */
} VelmReplacement;

VELM_COM_API HRESULT VelmRegistrarRun(const char* script, const VelmReplacement* replacements,
                                      size_t count, BOOL registering);

#endif
