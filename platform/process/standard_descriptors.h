// Standard input, output and error, made sure to exist before anything opens
// a descriptor of its own.
//
// A process started with one of descriptors 0-2 closed (`vok 2>&-`) hands
// that number to the next file or socket it opens: the X connection would
// become standard error, every log line would go into the X protocol stream
// and the server's replies would never come. openMissingStandardDescriptors
// opens /dev/null on each of them that is closed, so that vok's lines go
// nowhere and it runs as it would otherwise.
//
// Main thread, first thing in main, before any other descriptor is opened
// and before any thread exists. No allocation; a descriptor that /dev/null
// cannot be opened on (a root without /dev) stays closed.
#pragma once

namespace vok::platform {

void openMissingStandardDescriptors();

}  // namespace vok::platform
