// The audio queue (contract in audiotoolbox.h).
#include "platform/audiotoolbox.h"

#include <SDL.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/process/clock.h"
#include "platform/process/ending.h"
#include "platform/process/failure.h"
#include "platform/process/log_writer.h"

const CFStringRef kCFRunLoopCommonModes = "kCFRunLoopCommonModes";

// One queue's state. The enqueuing side appends to queued and the audio thread takes from its
// front; queued only borrows its pointers, so a buffer passes back and forth between queue and
// callback without being freed.
struct OpaqueAudioQueue {
  AudioStreamBasicDescription format{};
  AudioQueueOutputCallback callback = nullptr;
  void* userData = nullptr;
  std::mutex lock;  // guards queued and frontOffset
  std::deque<AudioQueueBuffer*> queued;
  // Bytes of the front buffer already played; it returns to 0 whenever that buffer is popped, so
  // it never carries over to the next one.
  std::uint32_t frontOffset = 0;
  std::vector<AudioQueueBuffer*> buffers;  // every buffer allocated, owned
  SDL_AudioDeviceID device = 0;
  std::thread* nullDevice = nullptr;
  std::atomic<bool> started{false};
  std::atomic<bool> stop{false};
};

namespace {

// Frames a device asks for at a time: about 23 ms at 44100 Hz.
constexpr int kDeviceFrames = 1024;

struct QueueList {
  std::mutex lock;
  std::vector<OpaqueAudioQueue*> queues;
};

// Allocated once and never deleted, so the list is still usable when stopAllQueues runs during
// exit, whatever the order of static destruction.
QueueList& allQueues() {
  static QueueList* list = new QueueList;
  return *list;
}

// The frame size must leave no padding: 16-bit mono needs 1 * 16 / 8 = 2 bytes per frame, and a
// format claiming 4 is refused.
bool supportedFormat(const AudioStreamBasicDescription& f) {
  bool integer = (f.mFormatFlags & kAudioFormatFlagIsFloat) == 0;
  bool bits = f.mBitsPerChannel == 8 || f.mBitsPerChannel == 16;
  return f.mFormatID == kAudioFormatLinearPCM && integer && bits && f.mChannelsPerFrame >= 1 &&
         f.mSampleRate >= 1.0 && f.mBytesPerFrame == f.mChannelsPerFrame * f.mBitsPerChannel / 8;
}

// Byte order matters only for 16-bit samples, so the 8-bit case returns before looking at it.
SDL_AudioFormat sdlFormat(const AudioStreamBasicDescription& f) {
  bool isSigned = (f.mFormatFlags & kAudioFormatFlagIsSignedInteger) != 0;
  if (f.mBitsPerChannel == 8) return isSigned ? AUDIO_S8 : AUDIO_U8;
  bool big = (f.mFormatFlags & kAudioFormatFlagIsBigEndian) != 0;
  if (isSigned) return big ? AUDIO_S16MSB : AUDIO_S16LSB;
  return big ? AUDIO_U16MSB : AUDIO_U16LSB;
}

std::uint8_t silenceByte(const AudioStreamBasicDescription& f) {
  bool isSigned = (f.mFormatFlags & kAudioFormatFlagIsSignedInteger) != 0;
  return (!isSigned && f.mBitsPerChannel == 8) ? 0x80 : 0;
}

// Plays len bytes from the queued buffers into out, calling back for each
// buffer that finishes; silence where the queue has run dry. The callback
// runs without the lock, since it enqueues again.
void pull(OpaqueAudioQueue* queue, std::uint8_t* out, std::uint32_t len) {
  // One request may span several buffers. With len 2048 and 500 bytes left in front, the first
  // pass copies 500, pops the buffer and calls back, and the next pass looks for the remaining
  // 1548. A buffer enqueued by that callback can therefore still fill this same request.
  while (len > 0) {
    AudioQueueBuffer* finished = nullptr;
    {
      std::lock_guard<std::mutex> hold(queue->lock);
      if (queue->queued.empty()) break;
      AudioQueueBuffer* front = queue->queued.front();
      std::uint32_t left = front->mAudioDataByteSize - queue->frontOffset;
      std::uint32_t n = left < len ? left : len;
      std::memcpy(out, static_cast<std::uint8_t*>(front->mAudioData) + queue->frontOffset, n);
      out += n;
      len -= n;
      queue->frontOffset += n;
      // An empty buffer also ends here (0 >= 0): it is handed back without using up any of len.
      if (queue->frontOffset >= front->mAudioDataByteSize) {
        queue->queued.pop_front();
        queue->frontOffset = 0;
        finished = front;
      }
    }
    if (finished) queue->callback(queue->userData, queue, finished);
  }
  if (len > 0) std::memset(out, silenceByte(queue->format), len);
}

void SDLCALL deviceCallback(void* userData, Uint8* stream, int len) {
  pull(static_cast<OpaqueAudioQueue*>(userData), stream, static_cast<std::uint32_t>(len));
}

// The null device: consumes kDeviceFrames frames per period against the clock.
void runNullDevice(OpaqueAudioQueue* queue) {
  const std::uint32_t bytes = kDeviceFrames * queue->format.mBytesPerFrame;
  // At 44100 Hz this is 1024 * 1e9 / 44100, or 23219954 ns after truncation. The product is a
  // double, so it cannot overflow an int.
  const std::int64_t period = static_cast<std::int64_t>(kDeviceFrames * 1e9 / queue->format.mSampleRate);
  std::vector<std::uint8_t> sink(bytes);
  std::int64_t due = vok::platform::monotonicNs();
  while (!queue->stop.load(std::memory_order_relaxed)) {
    // Deadlines are counted from the previous deadline, not from the current time, so late
    // wake-ups and the time spent in pull do not add up to drift.
    due += period;
    vok::platform::sleepUntilNs(due);
    pull(queue, sink.data(), bytes);
  }
}

// Sound libraries print their complaints about missing cards to standard
// error while SDL looks for a device; a missing device is simply the null
// device here, so the search runs with standard error sent nowhere (vok's
// own log still gets through).
SDL_AudioDeviceID openDevice(OpaqueAudioQueue* queue) {
  vok::platform::QuietStandardError quiet;
  // A result of 0 is how both failures here are reported, and it sends AudioQueueStart to the null
  // device.
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(queue->format.mSampleRate);
  want.format = sdlFormat(queue->format);
  want.channels = static_cast<Uint8>(queue->format.mChannelsPerFrame);
  want.samples = kDeviceFrames;
  want.callback = &deviceCallback;
  want.userdata = queue;
  SDL_AudioSpec have{};
  // The last argument allows no changes to the format, so SDL converts if needed and the
  // callback's len always counts bytes in the queue's own layout; have needs no check.
  return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
}

// Stops every device before the libraries' own exit handlers run: an end
// step (process/ending.h) and an exit handler; a second call finds every
// device closed.
void stopAllQueues() {
  QueueList& list = allQueues();
  std::lock_guard<std::mutex> hold(list.lock);
  // queue->lock is not taken here: a callback in progress may need it to enqueue, and waiting for
  // that thread while holding it would deadlock.
  for (OpaqueAudioQueue* queue : list.queues) {
    queue->stop.store(true, std::memory_order_relaxed);
    if (queue->device) SDL_CloseAudioDevice(queue->device);
    queue->device = 0;
    // The null thread tests stop only once per period, so the join can last for the rest of its
    // sleep plus one last pull.
    if (queue->nullDevice && queue->nullDevice->joinable()) queue->nullDevice->join();
  }
}

}  // namespace

OSStatus AudioQueueNewOutput(const AudioStreamBasicDescription* format, AudioQueueOutputCallback callback,
                             void* userData, CFRunLoopRef callbackRunLoop, CFStringRef, std::uint32_t,
                             AudioQueueRef* queue) {
  // The null tests come first so that format is dereferenced only when it exists.
  if (!format || !callback || !queue || callbackRunLoop || !supportedFormat(*format)) {
    return kAudioQueueErr_InvalidParameter;
  }
  auto* q = new OpaqueAudioQueue;
  q->format = *format;
  q->callback = callback;
  q->userData = userData;
  QueueList& list = allQueues();
  std::lock_guard<std::mutex> hold(list.lock);
  list.queues.push_back(q);
  *queue = q;
  return noErr;
}

OSStatus AudioQueueAllocateBuffer(AudioQueueRef queue, std::uint32_t byteSize, AudioQueueBufferRef* buffer) {
  if (!queue || !buffer || byteSize == 0) return kAudioQueueErr_InvalidParameter;
  // Zeroed memory, but the buffer's mAudioDataByteSize starts at 0: the caller must set it before
  // enqueuing, or nothing of the buffer is played.
  void* data = std::calloc(byteSize, 1);
  if (!data) return kAudioQueueErr_InvalidParameter;
  *buffer = new AudioQueueBuffer{byteSize, data, 0, nullptr, 0, nullptr, 0};
  std::lock_guard<std::mutex> hold(queue->lock);
  queue->buffers.push_back(*buffer);
  return noErr;
}

OSStatus AudioQueueEnqueueBuffer(AudioQueueRef queue, AudioQueueBufferRef buffer, std::uint32_t,
                                 const AudioStreamPacketDescription*) {
  if (!queue || !buffer) return kAudioQueueErr_InvalidParameter;
  // The size is checked only here. pull later copies by it unchecked, so the size and data must
  // stay unchanged until the callback returns the buffer.
  if (buffer->mAudioDataByteSize > buffer->mAudioDataBytesCapacity) return kAudioQueueErr_InvalidBuffer;
  std::lock_guard<std::mutex> hold(queue->lock);
  queue->queued.push_back(buffer);
  return noErr;
}

OSStatus AudioQueueStart(AudioQueueRef queue, const AudioTimeStamp*) {
  if (!queue) return kAudioQueueErr_InvalidParameter;
  // The exchange lets only the first call open a device; later ones report success and change
  // nothing. Buffers enqueued before the start are waiting for the first pull.
  if (queue->started.exchange(true)) return noErr;
  static bool exitHandlerSet = false;
  if (!exitHandlerSet) {
    // If registration fails the flag stays false, and the next queue to start tries again.
    exitHandlerSet = std::atexit(&stopAllQueues) == 0;
    vok::platform::addEndStep(&stopAllQueues);
  }
  queue->device = openDevice(queue);
  if (queue->device) {
    // SDL opens devices paused, so callbacks begin only after this call.
    SDL_PauseAudioDevice(queue->device, 0);
  } else {
    try {
      queue->nullDevice = new std::thread(runNullDevice, queue);
    } catch (const std::system_error& e) {
      vok::platform::fail(vok::platform::ExitStatus::environment, "cannot start the audio queue's thread: ", e.what(),
                          vok::platform::memoryLimitNote().c_str());
    }
  }
  return noErr;
}

std::uint32_t AudioQueueEnqueuedBufferCount(AudioQueueRef queue) {
  if (!queue) return 0;
  std::lock_guard<std::mutex> hold(queue->lock);
  // A partly played buffer still counts, while one handed to the callback no longer does.
  return static_cast<std::uint32_t>(queue->queued.size());
}

bool AudioQueueUsesNullDevice(AudioQueueRef queue) { return queue && queue->nullDevice != nullptr; }
