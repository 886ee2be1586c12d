// The registration scripts of the creatable classes (resources/registry/*.rgs), compiled in.
#pragma once

namespace velm::registration {

// The script with the given resource id (101, 102, 109), or null.
const char* RegistryScript(int id);

} // namespace velm::registration
