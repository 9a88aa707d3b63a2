// Builders for hand-made GIF image data in the decoder and reader tests.
//
// `packCodes` packs (code, width) pairs least significant bit first, as GIF
// LZW does; `subBlocks` cuts bytes into data sub-blocks of a chosen size and
// adds the terminator; `plainCodes` turns colour indices into a code stream
// that uses roots only (a clear code first and whenever the table would fill),
// tracking the width exactly as a decoder grows it, so every symbol can be
// checked one to one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/array.h"

namespace vok::gif::testing {

using Bytes = std::vector<std::uint8_t>;
using Codes = std::vector<std::pair<int, int>>;  // code, width in bits

inline Bytes packCodes(const Codes& codes) {
  Bytes out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (auto [code, width] : codes) {
    buffer |= static_cast<std::uint32_t>(code) << bits;
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<std::uint8_t>(buffer));
      buffer >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) out.push_back(static_cast<std::uint8_t>(buffer));
  return out;
}

inline Bytes subBlocks(const Bytes& data, std::size_t size = 255, bool terminator = true) {
  Bytes out;
  for (std::size_t at = 0; at < data.size(); at += size) {
    std::size_t n = std::min(size, data.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  if (terminator) out.push_back(0);
  return out;
}

inline Codes plainCodes(const std::vector<int>& symbols, int minCodeSize, bool endCode = true) {
  const int clear = 1 << minCodeSize;
  Codes codes;
  int width = minCodeSize + 1;
  int count = clear + 2;
  bool first = true;
  codes.push_back({clear, width});
  for (int s : symbols) {
    codes.push_back({s, width});
    if (!first) {
      int added = count++;
      if (added >= (1 << width) - 1 && width < 12) ++width;
    }
    first = false;
    if (count >= 4094) {
      codes.push_back({clear, width});
      width = minCodeSize + 1;
      count = clear + 2;
      first = true;
    }
  }
  if (endCode) codes.push_back({clear + 1, width});
  return codes;
}

inline void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

inline void appendText(Bytes& to, const std::string& text) { to.insert(to.end(), text.begin(), text.end()); }

// A view of the bytes as the ByteArray a cursor reads (the vector must outlive it).
inline runtime::ByteArray view(Bytes& bytes) {
  return runtime::ByteArray{static_cast<std::int32_t>(bytes.size()), bytes.data()};
}

}  // namespace vok::gif::testing
