// Audio output: one mono, signed 16-bit, 44100 Hz stream through an audio
// queue with three 4096-byte buffers, filled by the client's fillAudio.
//
// startAudio runs once on the main thread at the end of the launch sequence:
// it creates the queue with hostClient as user data, primes the three buffers
// (three fillAudio calls on the main thread) and starts the queue. From then
// on refillAudioBuffer runs on the queue's own thread for each buffer played:
// it hands fillAudio a sample block over the buffer's own memory with a count
// of capacity / 2, submits count x 2 bytes whatever the client wrote, and
// enqueues the buffer again. No result is tested; nothing is ever stopped.
#pragma once

#include "platform/audiotoolbox.h"

namespace vok::host::mac {

void startAudio();
void refillAudioBuffer(void* client, AudioQueueRef queue, AudioQueueBufferRef buffer);

}  // namespace vok::host::mac
