// The type library VXEmlLib as static tables, generated from velm.idl.
#pragma once

#include <velm/typelib.h>

namespace velm::typelib {

extern const VelmTypeLibDesc kLibrary;

} // namespace velm::typelib
