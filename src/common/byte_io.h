// Byte sources and sinks: the seams between the converter and the outside.
//
// The converter reads the store through a ByteSource and writes every file
// and all console text through ByteSinks, so that the whole run works on
// memory in tests and under a fuzzer exactly as it does on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "common/file_status.h"

namespace filcabex {

// A read of the data that failed (not its end): where, and the system's
// text for why ("Input/output error").
struct ReadFailure {
  std::uint64_t position = 0;
  std::string reason;
};

// A readable, seekable byte stream. Read returns how many bytes arrived,
// which is less than asked for only at the end of the data or on an error.
// An error is kept (Failure) until ClearFailure: from the failed read on,
// every read comes up empty, so that nothing after a hole in the data is
// taken for what lies there.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  const std::optional<ReadFailure>& Failure() const { return failure_; }
  void ClearFailure() { failure_.reset(); }
  virtual std::size_t Read(void* into, std::size_t count) = 0;
  // Positions the next read; a position past the end is allowed and makes
  // every read come up empty. Returns false when the position cannot be set.
  virtual bool Seek(std::uint64_t position) = 0;
  virtual std::uint64_t Position() const = 0;
  virtual std::uint64_t Size() = 0;
  // The next `count` bytes without a copy, where the source holds them in
  // memory: true and `view` set (valid until the next call on the source),
  // the position moved past them. False, with nothing consumed, where the
  // caller must Read instead.
  virtual bool ReadView(std::size_t count, std::string_view& view) {
    (void)count;
    (void)view;
    return false;
  }

 protected:
  // Keeps the first failure since the last ClearFailure.
  void Fail(std::uint64_t position, std::string reason) {
    if (!failure_) failure_ = ReadFailure{position, std::move(reason)};
  }

 private:
  std::optional<ReadFailure> failure_;
};

// Reads exactly `count` bytes at the position of `source`; false when fewer
// arrived (the data ended first).
bool ReadExactly(ByteSource& source, void* into, std::size_t count);

// How many bytes lie between the position of `source` and `size`, the
// length of its data: the most a value read from here can hold. 0 when the
// position lies past the end.
std::uint64_t BytesLeft(const ByteSource& source, std::uint64_t size);

// A byte source over a copy of a block of memory.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string data) : data_(std::move(data)) {}
  std::size_t Read(void* into, std::size_t count) override;
  bool Seek(std::uint64_t position) override;
  std::uint64_t Position() const override { return position_; }
  std::uint64_t Size() override { return data_.size(); }
  bool ReadView(std::size_t count, std::string_view& view) override;

 private:
  std::string data_;
  std::uint64_t position_ = 0;
};

// A writable byte stream. Write never fails loudly: a sink remembers that
// something was lost, and Close reports it. Close flushes and releases the
// destination; it is done when every byte written reached it, and fails
// otherwise with the system's text for what went wrong ("No space left on
// device"; empty when it is not known). Called again it returns the same.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(std::string_view bytes) = 0;
  void Write(char byte) { Write(std::string_view(&byte, 1)); }
  // Hands buffered bytes on towards their destination (for the console).
  virtual void Flush() {}
  // True when the bytes go to a terminal that a person watches.
  virtual bool IsTerminal() const { return false; }
  virtual FileStatus Close() = 0;
};

// A sink that drops everything: for work whose output is not wanted.
class NullSink final : public ByteSink {
 public:
  void Write(std::string_view) override {}
  using ByteSink::Write;
  FileStatus Close() override { return {}; }
};

// A sink that collects into a string it owns.
class StringSink final : public ByteSink {
 public:
  void Write(std::string_view bytes) override { text_.append(bytes); }
  using ByteSink::Write;
  FileStatus Close() override { return {}; }
  const std::string& Text() const { return text_; }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

// Writes `text` with every CR that no LF follows and every LF that no CR
// precedes written as CR LF, so that every line of it ends in CR LF.
void WriteCrLfLines(std::string_view text, ByteSink& out);

// printf-style formatting into a sink. The formats of the console messages,
// the tag log and the header lines are printf formats, kept as they stand.
// MinGW's runtime formats by the C99 rules (%zu and the like) where its C++
// library is used, and names the checking that matches what it formats;
// plain "printf" there would check against the Microsoft rules.
#if defined(__MINGW_PRINTF_FORMAT)
#define FILCABEX_PRINTF(fmt, args) __attribute__((format(__MINGW_PRINTF_FORMAT, fmt, args)))
#elif defined(__GNUC__) || defined(__clang__)
#define FILCABEX_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define FILCABEX_PRINTF(fmt, args)
#endif

void Print(ByteSink& sink, const char* format, ...) FILCABEX_PRINTF(2, 3);
std::string Format(const char* format, ...) FILCABEX_PRINTF(1, 2);

}  // namespace filcabex
