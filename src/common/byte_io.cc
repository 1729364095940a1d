/*
 * Memory reads, formatted output and line-end conversion behind the byte stream interfaces. The
 * memory source keeps one position that Read, ReadView and Seek share, and Seek stores it
 * unchecked, so both reads do the bounds checks. Print and Format both build their text in
 * VFormat.
 */
#include "common/byte_io.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace filcabex {

bool ReadExactly(ByteSource& source, void* into, std::size_t count) {
  return source.Read(into, count) == count;
}

std::uint64_t BytesLeft(const ByteSource& source, std::uint64_t size) {
  const std::uint64_t position = source.Position();
  return size > position ? size - position : 0;
}

std::size_t MemorySource::Read(void* into, std::size_t count) {
  if (position_ >= data_.size()) return 0;
  const std::size_t left = data_.size() - static_cast<std::size_t>(position_);
  const std::size_t n = count < left ? count : left;
  std::memcpy(into, data_.data() + position_, n);
  position_ += n;
  return n;
}

bool MemorySource::ReadView(std::size_t count, std::string_view& view) {
  // The order matters: with the position past the end, the unsigned subtraction would wrap to a
  // huge number and the length test would pass.
  if (position_ > data_.size() || data_.size() - position_ < count) return false;
  view = std::string_view(data_).substr(static_cast<std::size_t>(position_), count);
  position_ += count;
  return true;
}

bool MemorySource::Seek(std::uint64_t position) {
  position_ = position;
  return true;
}

namespace {

std::string VFormat(const char* format, std::va_list args) {
  char small[512];
  std::va_list again;
  // The first vsnprintf uses up args, so a second pass needs its own copy, released on every
  // return path.
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  if (n < 0) {
    va_end(again);
    return std::string();
  }
  // The count n leaves out the closing zero: 511 characters still fit here, 512 take the second
  // pass.
  if (static_cast<std::size_t>(n) < sizeof small) {
    va_end(again);
    return std::string(small, static_cast<std::size_t>(n));
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, again);
  va_end(again);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

}  // namespace

void Print(ByteSink& sink, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  sink.Write(VFormat(format, args));
  va_end(args);
}

std::string Format(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  return text;
}

// Unchanged text, whole CR LF pairs included, goes out in runs: "a\r\n\nb" is written as "a\r\n",
// "\r\n", "b".
void WriteCrLfLines(std::string_view text, ByteSink& out) {
  // An LF met here has no CR before it: a CR LF pair is passed over whole
  // when its CR is met.
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') continue;
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    out.Write(text.substr(copied, i - copied));
    out.Write("\r\n");
    copied = i + 1;
  }
  out.Write(text.substr(copied));
}

}  // namespace filcabex
