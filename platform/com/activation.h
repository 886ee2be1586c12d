// Classes the runtime itself provides, found before the registry is asked.
#pragma once

#include <velm/com.h>

namespace velm::com {

// The class object for clsid (not AddRef'd; it lives as long as the process), or null.
IClassFactory* BuiltInClassObject(const CLSID& clsid);

} // namespace velm::com
