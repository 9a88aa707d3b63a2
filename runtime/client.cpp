/*
 * Gives the shared frame rate its single definition, starting at 0.
 */
#include "runtime/client.h"

namespace vok::runtime {

std::int32_t displayRate = 0;

}  // namespace vok::runtime
