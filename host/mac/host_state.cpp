/*
 * Defines the shared values in the empty state they have until launch.
 */
#include "host/mac/host_state.h"

namespace vok::host::mac {

runtime::Client* hostClient = nullptr;
FrameHost* frameHost = nullptr;
runtime::SharedInputState* sharedInput = nullptr;
std::int32_t viewHeight = 0;

}  // namespace vok::host::mac
