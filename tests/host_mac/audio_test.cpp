// The audio refill contract and the audio start.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "host/mac/audio.h"
#include "host/mac/host_state.h"

namespace vok::host::mac {
namespace {

// A client that records what fillAudio is given and writes a marker.
struct RecordingClient {
  // Must stay the first member: recordFill casts the Client pointer it receives back to
  // RecordingClient, which works only while both share one address.
  runtime::Client client;
  // The fields are atomic because the queue's thread writes them while the test reads them.
  std::atomic<int> calls{0};
  std::atomic<int> mainThreadSamples{0};
  std::atomic<std::int32_t> lastCount{-1};
  std::atomic<std::int32_t> lastBlockCount{-1};
  std::atomic<std::int16_t*> lastData{nullptr};
  // Taken when the object is constructed, so a client has to be created on the thread that counts
  // as the main one.
  std::thread::id mainThread = std::this_thread::get_id();
};

std::int32_t noUpdate(runtime::Client*, runtime::InputState*) { return 1; }
void noRender(runtime::Client*, runtime::IntArray*) {}
void recordFill(runtime::Client* client, runtime::ShortArray* block, std::int32_t count) {
  auto* r = reinterpret_cast<RecordingClient*>(client);
  r->lastCount = count;
  r->lastBlockCount = block->count;
  r->lastData = block->data;
  for (std::int32_t i = 0; i < count; ++i) block->data[i] = 0x1234;
  if (std::this_thread::get_id() == r->mainThread) r->mainThreadSamples += count;
  // Counted last, so a reader that sees the new number of calls also sees the values stored for
  // that call.
  r->calls++;
}
const runtime::ClientCallbacks kRecording = {&noUpdate, &noRender, &recordFill};

AudioStreamBasicDescription monoS16() {
  AudioStreamBasicDescription f{};
  f.mSampleRate = 44100;
  f.mFormatID = kAudioFormatLinearPCM;
  f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
  // One channel of 16 bits makes a frame, and so a packet, of 2 bytes. These sizes have to agree
  // with each other.
  f.mBytesPerPacket = 2;
  f.mFramesPerPacket = 1;
  f.mBytesPerFrame = 2;
  f.mChannelsPerFrame = 1;
  f.mBitsPerChannel = 16;
  return f;
}

TEST(RefillAudioBuffer, HandsTheBufferToTheClientAndSubmitsItWhole) {
  // The count is the capacity halved and rounded down, and the bytes submitted are twice that:
  // 4095 gives 2047 samples and 4094 bytes, leaving the odd byte out.
  struct Case {
    std::uint32_t capacity;
    std::int32_t wantCount;
    std::uint32_t wantBytes;
  } cases[] = {{4096, 2048, 4096}, {4095, 2047, 4094}, {2, 1, 2}};
  RecordingClient client;
  client.client.callbacks = &kRecording;
  AudioStreamBasicDescription format = monoS16();
  AudioQueueRef queue = nullptr;
  // The queue is never started here, so refills come only from the direct calls below and nothing
  // else touches the client.
  ASSERT_EQ(AudioQueueNewOutput(&format, &refillAudioBuffer, &client, nullptr, kCFRunLoopCommonModes, 0, &queue), noErr);
  std::uint32_t enqueued = 0;
  for (const Case& c : cases) {
    AudioQueueBufferRef buffer = nullptr;
    ASSERT_EQ(AudioQueueAllocateBuffer(queue, c.capacity, &buffer), noErr);
    refillAudioBuffer(&client, queue, buffer);
    EXPECT_EQ(client.lastCount.load(), c.wantCount) << "capacity " << c.capacity;
    EXPECT_EQ(client.lastBlockCount.load(), c.wantCount) << "capacity " << c.capacity;
    EXPECT_EQ(client.lastData.load(), buffer->mAudioData) << "the client writes into the buffer itself";
    EXPECT_EQ(buffer->mAudioDataByteSize, c.wantBytes) << "capacity " << c.capacity;
    // An idle queue plays nothing and gives no buffer back, so the count rises by one per case: 1,
    // 2, 3.
    EXPECT_EQ(AudioQueueEnqueuedBufferCount(queue), ++enqueued) << "the buffer goes back in the queue";
  }
}

TEST(StartAudio, PrimesThreeBuffersThenPlaysOnTheNullDeviceWithoutAudioHardware) {
  // Has to be set before startAudio, since the driver is chosen when the device is opened.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  // Static because the queue keeps calling back after the test returns; a local client would be
  // gone by then.
  static RecordingClient client;
  client.client.callbacks = &kRecording;
  hostClient = &client.client;
  startAudio();
  EXPECT_EQ(client.mainThreadSamples.load(), 6144) << "three buffers of 2048 samples before the start";
  // The null device plays in real time and hands the first buffer back after
  // about 46 ms; wait for it without asserting on the time it takes.
  for (int i = 0; i < 500 && client.calls.load() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The first three calls are the priming ones, so the fourth proves that a played buffer came
  // back. The wait above gives up after about five seconds of sleeping, and a silent queue then
  // fails here.
  EXPECT_GE(client.calls.load(), 4) << "the queue calls back for each buffer played";
  EXPECT_EQ(client.mainThreadSamples.load(), 6144) << "later refills come on the queue's own thread";
  EXPECT_EQ(client.lastCount.load(), 2048);
}

}  // namespace
}  // namespace vok::host::mac
