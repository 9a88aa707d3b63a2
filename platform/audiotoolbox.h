// Stands in for the AudioToolbox audio queue (output only) and the one
// CoreFoundation constant it is given.
//
// A queue plays linear PCM through an SDL audio device opened in exactly the
// queue's format (on this host: signed 16-bit, mono, 44100 Hz; SDL converts
// to what the hardware takes). The device callback drains the enqueued
// buffers in order and, as each one finishes, calls the queue's output
// callback on the audio thread with it. When no audio device can be opened
// the queue runs on a null device: a thread of its own that consumes the
// samples at the real-time rate and calls back the same way (if that thread
// cannot be started, the process ends through fail()). When the queue
// runs dry the device plays silence. While the device is looked for, standard
// error is sent nowhere, so sound libraries' complaints about missing cards
// do not reach the terminal.
//
// Limits on Linux: packed integer PCM of 8 or 16 bits only; no run-loop
// callbacks (the run loop argument must be NULL: callbacks always come on the
// queue's own thread); no packet descriptions, start times, stop, pause or
// disposal. Threads: create, allocate and start on any one thread; enqueue from
// any thread, typically the output callback's.
#pragma once

#include <cstdint>

using OSStatus = std::int32_t;
constexpr OSStatus noErr = 0;
constexpr OSStatus kAudioQueueErr_InvalidParameter = -66687;
constexpr OSStatus kAudioQueueErr_InvalidBuffer = -66687 + 1;

using AudioFormatID = std::uint32_t;
using AudioFormatFlags = std::uint32_t;
constexpr AudioFormatID kAudioFormatLinearPCM = 0x6C70636D;  // 'lpcm'
constexpr AudioFormatFlags kAudioFormatFlagIsFloat = 1 << 0;
constexpr AudioFormatFlags kAudioFormatFlagIsBigEndian = 1 << 1;
constexpr AudioFormatFlags kAudioFormatFlagIsSignedInteger = 1 << 2;
constexpr AudioFormatFlags kAudioFormatFlagIsPacked = 1 << 3;

struct AudioStreamBasicDescription {
  double mSampleRate;
  AudioFormatID mFormatID;
  AudioFormatFlags mFormatFlags;
  std::uint32_t mBytesPerPacket;
  std::uint32_t mFramesPerPacket;
  std::uint32_t mBytesPerFrame;
  std::uint32_t mChannelsPerFrame;
  std::uint32_t mBitsPerChannel;
  std::uint32_t mReserved;
};

struct AudioStreamPacketDescription;
struct AudioTimeStamp;

struct AudioQueueBuffer {
  const std::uint32_t mAudioDataBytesCapacity;
  void* const mAudioData;
  std::uint32_t mAudioDataByteSize;
  void* mUserData;
  const std::uint32_t mPacketDescriptionCapacity;
  AudioStreamPacketDescription* const mPacketDescriptions;
  std::uint32_t mPacketDescriptionCount;
};
using AudioQueueBufferRef = AudioQueueBuffer*;

struct OpaqueAudioQueue;
using AudioQueueRef = OpaqueAudioQueue*;
using AudioQueueOutputCallback = void (*)(void* userData, AudioQueueRef queue, AudioQueueBufferRef buffer);

struct __CFRunLoop;
using CFRunLoopRef = __CFRunLoop*;
using CFStringRef = const char*;
extern const CFStringRef kCFRunLoopCommonModes;

OSStatus AudioQueueNewOutput(const AudioStreamBasicDescription* format, AudioQueueOutputCallback callback,
                             void* userData, CFRunLoopRef callbackRunLoop, CFStringRef callbackRunLoopMode,
                             std::uint32_t flags, AudioQueueRef* queue);
OSStatus AudioQueueAllocateBuffer(AudioQueueRef queue, std::uint32_t byteSize, AudioQueueBufferRef* buffer);
OSStatus AudioQueueEnqueueBuffer(AudioQueueRef queue, AudioQueueBufferRef buffer, std::uint32_t packetCount,
                                 const AudioStreamPacketDescription* packets);
OSStatus AudioQueueStart(AudioQueueRef queue, const AudioTimeStamp* startTime);

// Linux only, for tests: the buffers waiting to be played, and whether the
// queue plays on the null device (false before AudioQueueStart).
std::uint32_t AudioQueueEnqueuedBufferCount(AudioQueueRef queue);
bool AudioQueueUsesNullDevice(AudioQueueRef queue);
