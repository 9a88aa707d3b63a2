// String constants and the handles that name them.
//
// A string constant is a `ShortArray` of 16-bit units plus one reference cell
// that points at it; a `StringHandle` is the address of that cell. Two handles
// name the same string only when they are the same cell: equal characters in
// two constants do not make them the same name, and nothing compares units.
// Constants are fixed data, built before start-up and never modified; they may
// be read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/array.h"

namespace vok::runtime {

struct StringCell {
  const ShortArray* string;
};

using StringHandle = const StringCell*;

// Holds the units, the array over them and the cell in one object; define it
// with static storage and pass `handle()` around.
template <std::size_t N>
class StringConstant {
 public:
  explicit StringConstant(const char16_t (&text)[N]) {
    for (std::size_t i = 0; i + 1 < N; ++i) units_[i] = static_cast<std::int16_t>(text[i]);
    array_.count = static_cast<std::int32_t>(N - 1);
    array_.data = units_;
    cell_.string = &array_;
  }
  StringConstant(const StringConstant&) = delete;
  StringConstant& operator=(const StringConstant&) = delete;

  StringHandle handle() const { return &cell_; }

 private:
  std::int16_t units_[N > 1 ? N - 1 : 1] = {};
  ShortArray array_;
  StringCell cell_{};
};

inline const ShortArray& stringOf(StringHandle handle) { return *handle->string; }
inline std::int32_t stringLength(StringHandle handle) { return handle->string->count; }
// No bound test on i: the caller keeps it below stringLength.
inline std::int32_t stringUnit(StringHandle handle, std::int32_t i) {
  return static_cast<std::uint16_t>(handle->string->data[i]);
}

}  // namespace vok::runtime
