#include "common/console_stream_sink.h"

#include "common/terminal_text.h"

#if defined(_WIN32)
#include <io.h>

#include "common/windows_api.h"
#else
#include <unistd.h>
#endif

namespace filcabex {

ConsoleStreamSink::ConsoleStreamSink(std::FILE* stream) : stream_(stream) {
#if defined(_WIN32)
  terminal_ = _isatty(_fileno(stream)) != 0;
#else
  terminal_ = isatty(fileno(stream)) != 0;
#endif
  utf8_ = terminal_ && LocaleIsUtf8();
#if defined(_WIN32)
  DWORD mode = 0;
  windowsConsole_ = terminal_ && GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) != 0;
#endif
}

void ConsoleStreamSink::Write(std::string_view bytes) {
  if (bytes.empty()) return;
  if (terminal_) {
    shown_.clear();
    AppendForTerminal(bytes, utf8_, shown_);
    bytes = shown_;
  }
#if defined(_WIN32)
  if (windowsConsole_) {
    // A console shows the ISO-8859-1 letters as the characters they are,
    // whatever its code page: they are the first 256 of UTF-16.
    std::fflush(stream_);
    std::wstring wide;
    wide.reserve(bytes.size());
    for (const char c : bytes) {
      if (c == '\n') wide.push_back(L'\r');
      wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    DWORD written = 0;
    if (WriteConsoleW(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream_))), wide.data(),
                      static_cast<DWORD>(wide.size()), &written, nullptr) == 0) {
      failed_ = true;
    }
    return;
  }
#endif
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) failed_ = true;
}

void ConsoleStreamSink::Flush() {
  if (std::fflush(stream_) != 0) failed_ = true;
}

bool ConsoleStreamSink::Close() {
  Flush();
  if (std::ferror(stream_) != 0) failed_ = true;
  return !failed_;
}

}  // namespace filcabex
