/*
 * Finds a type's table by name and serves type information from one library object that all
 * callers share.
 */
#include "object.h"
#include "typelib_data.h"

#include <velm/com_ptr.h>

#include <cstring>
#include <mutex>

namespace velm::automation {

const VelmTypeDesc* TypeNamed(std::string_view name) {
    const VelmTypeLibDesc& lib = typelib::kLibrary;
    for (USHORT i = 0; i < lib.typeCount; ++i)
        if (name == lib.types[i].name) return &lib.types[i];
    return nullptr;
}

HRESULT TypeInfoNamed(std::string_view name, ITypeInfo** info) {
    // One library for the life of the module; GetTypeInfo hands out references to it.
    static ITypeLib* library = [] {
        ITypeLib* lib = nullptr;
        VelmCreateTypeLib(&typelib::kLibrary, &lib);
        return lib;
    }();
    // A failed creation is not retried: the static stays null and later calls end here too.
    if (!library) return E_OUTOFMEMORY;
    const VelmTypeDesc* type = TypeNamed(name);
    if (!type) return TYPE_E_ELEMENTNOTFOUND;
    // The pointer difference is the table index: the third entry gives 2.
    return library->GetTypeInfo(static_cast<UINT>(type - typelib::kLibrary.types), info);
}

} // namespace velm::automation
