/*
 * Sends text to a C stream whose kind, terminal or not, is settled once at construction. Write
 * converts text for a terminal and passes other bytes through. Failures set a flag that nothing
 * clears; Close reports it after a last flush and leaves the stream open.
 */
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
  // A console window is written in UTF-16, made from the UTF-8 form of the
  // text: every character of the store's texts shows, whatever the code
  // page.
  if (windowsConsole_) utf8_ = true;
#endif
}

void ConsoleStreamSink::Write(std::string_view bytes) {
  if (bytes.empty()) return;
  if (terminal_) {
    shown_.clear();
    AppendForTerminal(bytes, utf8_, shown_);
    // The view now points into shown_, so it holds only until that string changes.
    bytes = shown_;
  }
#if defined(_WIN32)
  if (windowsConsole_) {
    // WriteConsoleW bypasses the stream's buffer, so bytes still waiting there must go out first
    // to keep the order.
    std::fflush(stream_);
    // UTF-16 never needs more units than UTF-8 has bytes: a two-byte é takes one, a four-byte
    // character two.
    std::wstring characters(bytes.size(), L'\0');
    const int count = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()),
                                          characters.data(), static_cast<int>(characters.size()));
    characters.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    std::wstring wide;
    wide.reserve(characters.size() + characters.size() / 16);
    for (const wchar_t c : characters) {
      if (c == L'\n') wide.push_back(L'\r');
      wide.push_back(c);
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

FileStatus ConsoleStreamSink::Close() {
  Flush();
  // Also catches errors left on the stream by other code writing to it.
  if (std::ferror(stream_) != 0) failed_ = true;
  return failed_ ? FileStatus::Failed({}) : FileStatus();
}

}  // namespace filcabex
