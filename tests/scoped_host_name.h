// Gives the engine a host name lookup of the test's own for the life of one object, to reach
// the machines a test cannot choose: one whose name does not resolve, one with a known name.
#pragma once

#include "host_name.h"

namespace velm::test {

class ScopedHostNameLookup {
public:
    explicit ScopedHostNameLookup(HostNameLookup lookup) : replaced_(SetHostNameLookup(lookup)) {}
    ~ScopedHostNameLookup() { SetHostNameLookup(replaced_); }
    ScopedHostNameLookup(const ScopedHostNameLookup&) = delete;
    ScopedHostNameLookup& operator=(const ScopedHostNameLookup&) = delete;

private:
    HostNameLookup replaced_;
};

inline std::optional<std::string> NoHostName() {
    return std::nullopt;
}

inline std::optional<std::string> KnownHostName() {
    return "host.velm.test";
}

} // namespace velm::test
