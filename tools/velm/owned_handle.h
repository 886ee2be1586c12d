// Engine handles owned by the velm command, destroyed when they go out of scope.
#pragma once

#include <velm/velm.h>

#include <memory>

namespace velm::cli {

struct HandleDeleter {
    void operator()(EmlHandle* handle) const { EmlHandleDestroy(&handle); }
};
using OwnedHandle = std::unique_ptr<EmlHandle, HandleDeleter>;

} // namespace velm::cli
