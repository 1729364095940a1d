// The console: standard output or standard error as a sink.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "common/byte_io.h"

namespace filcabex {

// Standard output or standard error as a sink. Bytes are buffered in the
// stream and flushed by Flush and Close. On a terminal, the text is shown
// as AppendForTerminal (common/terminal_text.h) says; a file or a pipe gets
// the bytes unchanged. Close returns false when any write or flush failed.
class ConsoleStreamSink final : public ByteSink {
 public:
  explicit ConsoleStreamSink(std::FILE* stream);
  void Write(std::string_view bytes) override;
  using ByteSink::Write;
  void Flush() override;
  bool IsTerminal() const override { return terminal_; }
  FileStatus Close() override;

 private:
  std::FILE* stream_;
  bool terminal_ = false;
  bool utf8_ = false;
  bool failed_ = false;
#if defined(_WIN32)
  bool windowsConsole_ = false;  // a console window, written in UTF-16
#endif
  std::string shown_;  // the text as the terminal shows it, reused
};

}  // namespace filcabex
