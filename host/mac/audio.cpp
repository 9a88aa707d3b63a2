/*
 * One function, refillAudioBuffer, both primes the buffers before the queue starts and refills
 * them as its callback; since it enqueues the buffer it was given, the same three keep
 * circulating.
 */
#include "host/mac/audio.h"

#include "host/mac/host_state.h"

namespace vok::host::mac {
namespace {

constexpr std::uint32_t kBufferBytes = 4096;
constexpr int kBufferCount = 3;

}  // namespace

void startAudio() {
  AudioStreamBasicDescription format{};
  format.mSampleRate = 44100.0;
  format.mFormatID = kAudioFormatLinearPCM;
  format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
  format.mBytesPerPacket = 2;
  format.mFramesPerPacket = 1;
  format.mBytesPerFrame = 2;
  format.mChannelsPerFrame = 1;
  format.mBitsPerChannel = 16;
  format.mReserved = 0;
  AudioQueueRef queue = nullptr;
  AudioQueueNewOutput(&format, &refillAudioBuffer, hostClient, nullptr, kCFRunLoopCommonModes, 0, &queue);
  // Each buffer holds 4096 / 2 = 2048 samples, about 46 ms at 44100 Hz, so three queue up about
  // 139 ms of sound. Priming them before the start gives the queue something to play at once.
  for (int i = 0; i < kBufferCount; ++i) {
    AudioQueueBufferRef buffer = nullptr;
    AudioQueueAllocateBuffer(queue, kBufferBytes, &buffer);
    refillAudioBuffer(hostClient, queue, buffer);
  }
  AudioQueueStart(queue, nullptr);
}

// Thread: the audio queue's (the main thread for the three priming calls).
void refillAudioBuffer(void* client, AudioQueueRef queue, AudioQueueBufferRef buffer) {
  std::int32_t count = static_cast<std::int32_t>(buffer->mAudioDataBytesCapacity / 2);
  // fillAudio writes straight into the queue's memory, with no copy afterwards; the block itself
  // lives only for this call.
  runtime::ShortArray block{count, static_cast<std::int16_t*>(buffer->mAudioData)};
  auto* target = static_cast<runtime::Client*>(client);
  target->callbacks->fillAudio(target, &block, count);
  buffer->mAudioDataByteSize = static_cast<std::uint32_t>(count) * 2;
  AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr);
}

}  // namespace vok::host::mac
