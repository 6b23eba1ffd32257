#include "shell/ipc_server.hpp"

namespace corvane::shell {

common::Result<std::unique_ptr<IpcServer>> IpcServer::start(IpcServerOptions) {
    return common::fail("The page bridge is not available in this build");
}

}  // namespace corvane::shell
