// The contract between the host and its client, and the values they share.
//
// The host drives the client only through a `ClientCallbacks` table reached
// from the client reference (a `Client*`, the first thing the implementing
// record holds); it passes that same reference back as the first argument of
// every call and never sees the record otherwise.
//
// Threads: `update` and `render` are called on the display-link thread, one
// at a time and never overlapping; `fillAudio` on the audio thread, touching
// only its sample block. `displayRate` is written by the frame step and read
// by `update`, both on the display-link thread. `SharedInputState` is written
// by the main thread's event handlers and read by the frame step without a
// lock, so its fields are relaxed atomics; a tick may see fields of two events.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/array.h"

namespace vok::runtime {

template <typename Field>
struct InputFields {
  Field reservedA[10];
  Field pointerX;  // shared record: view column; copy: frame-buffer column 0..319
  Field pointerY;  // shared record: view row from the top; copy: 0..179
  Field button;    // 2147483647 while the primary button is held, else 0
  Field reservedB[2];
  Field reservedC;
};

// The copy handed to `update`.
using InputState = InputFields<std::int32_t>;
// The record the event handlers write.
using SharedInputState = InputFields<std::atomic<std::int32_t>>;

constexpr std::int32_t kButtonDown = 2147483647;

struct Client;

struct ClientCallbacks {
  // Nonzero to go on.
  std::int32_t (*update)(Client* client, InputState* input);
  // frameBuffer: 57600 pixels, stride 320.
  void (*render)(Client* client, IntArray* frameBuffer);
  // block: a view over the audio buffer; count samples to write.
  void (*fillAudio)(Client* client, ShortArray* block, std::int32_t count);
};

// What makes a record a client: the reference to its callback table.
struct Client {
  const ClientCallbacks* callbacks = nullptr;
};

// Frames per second as last measured by the frame step; 0 until then.
extern std::int32_t displayRate;

}  // namespace vok::runtime
