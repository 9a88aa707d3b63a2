// The platform's settings (contract in configure.h).
#include "platform/configure.h"

namespace vok::platform {
namespace {

PlatformSettings given;

}  // namespace

void configurePlatform(const PlatformSettings& settings) { given = settings; }
const PlatformSettings& platformSettings() { return given; }

}  // namespace vok::platform
