#include "driver/known_mails.h"

#include <algorithm>
#include <memory>

#include "common/paths.h"
#include "common/text.h"

namespace filcabex {
namespace {

// What a header or an mbox file is read in.
constexpr std::size_t kHeaderChunk = 4096;
constexpr std::size_t kMailboxChunk = 1 << 20;

constexpr std::string_view kMessageIdField = "message-id:";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (IsBlank(text.front()) || text.front() == '\r' || text.front() == '\n')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The line of `text` at `at`, without its line end; `at` moves past it.
std::string_view NextLine(std::string_view text, std::size_t& at) {
  const std::size_t end = std::min(text.find('\n', at), text.size());
  std::string_view line = text.substr(at, end - at);
  at = end < text.size() ? end + 1 : end;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Where the header of `text` ends: at its first empty line, or nowhere yet.
std::size_t HeaderEnd(std::string_view text, std::size_t from) {
  for (std::size_t at = text.find('\n', from); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    const std::size_t next = at + 1;
    if (next < text.size() && text[next] == '\n') return next;
    if (next + 1 < text.size() && text[next] == '\r' && text[next + 1] == '\n') return next;
  }
  return std::string_view::npos;
}

// The header of the message at the start of `file`.
std::string ReadHeader(ByteSource& file) {
  std::string header;
  for (;;) {
    const std::size_t had = header.size();
    header.resize(had + kHeaderChunk);
    const std::size_t got = file.Read(header.data() + had, kHeaderChunk);
    header.resize(had + got);
    const std::size_t end = HeaderEnd(header, had > 0 ? had - 1 : 0);
    if (end != std::string::npos) {
      header.resize(end);
      return header;
    }
    if (got < kHeaderChunk) return header;
  }
}

// The number after "_" in a name of a series ("_2"): digits only.
bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `name` is `stem` + `extension`, or `stem` + "_<number>" + `extension`.
bool InSeries(std::string_view name, std::string_view stem, std::string_view extension) {
  if (!name.starts_with(stem) || !name.ends_with(extension) || name.size() < stem.size() + extension.size()) {
    return false;
  }
  const std::string_view middle = name.substr(stem.size(), name.size() - stem.size() - extension.size());
  return middle.empty() || (middle.front() == '_' && AllDigits(middle.substr(1)));
}

}  // namespace

std::string MessageIdOfHeader(std::string_view header) {
  std::size_t at = 0;
  while (at < header.size()) {
    const std::string_view line = NextLine(header, at);
    if (line.empty()) break;
    if (!StartsWithNoCase(line, 0, kMessageIdField)) continue;
    std::string value(line.substr(kMessageIdField.size()));
    // A folded field goes on in the lines that start with a blank.
    while (at < header.size() && IsBlank(header[at])) value += NextLine(header, at);
    return std::string(Trimmed(value));
  }
  return {};
}

KnownMails::KnownMails(FileSystem& files, OutputFormat format, const std::filesystem::path& outputDir)
    : files_(files), format_(format), outputDir_(outputDir) {
  for (const DirectoryEntry& entry : files_.ListDirectory(outputDir_)) {
    const std::string name = PathText(entry.name);
    if (name.starts_with('.')) continue;
    switch (format_) {
      case OutputFormat::kEml:
      case OutputFormat::kMbox:
        if (!entry.directory && name.ends_with(format_ == OutputFormat::kEml ? ".eml" : ".mbox")) {
          ReadFile(outputDir_, "", "", entry.name);
        }
        break;
      case OutputFormat::kMaildir:
        if (!entry.directory) break;
        for (const char* part : {"cur", "new"}) {
          const std::filesystem::path directory = outputDir_ / entry.name / part;
          for (const DirectoryEntry& message : files_.ListDirectory(directory)) {
            if (!message.directory && !PathText(message.name).starts_with('.')) {
              ReadFile(directory, name, name + '/' + part + '/', message.name);
            }
          }
        }
        break;
    }
  }
}

void KnownMails::ReadFile(const std::filesystem::path& directory, const std::string& folder,
                          const std::string& pathStart, const std::filesystem::path& name) {
  FileResult<std::unique_ptr<ByteSource>> opened = files_.OpenForReading(directory / name);
  if (!opened.Ok()) return;
  const std::unique_ptr<ByteSource> file = std::move(opened).Value();
  Message message{folder, PathText(name), pathStart + PathText(name), {}};
  if (format_ == OutputFormat::kMbox) {
    ReadMailbox(*file, message);
    return;
  }
  message.id = MessageIdOfHeader(ReadHeader(*file));
  if (!message.id.empty()) messages_.push_back(std::move(message));
}

void KnownMails::ReadMailbox(ByteSource& file, const Message& where) {
  // Every message of an mbox file starts with a line "From "; the lines of
  // a message that start so are quoted (">From ").
  std::string text;
  std::string header;
  bool inHeader = false;
  const auto headerEnded = [&] {
    Message message = where;
    message.id = MessageIdOfHeader(header);
    if (!message.id.empty()) messages_.push_back(std::move(message));
    inHeader = false;
  };
  std::size_t got = 0;
  do {
    const std::size_t had = text.size();
    text.resize(had + kMailboxChunk);
    got = file.Read(text.data() + had, kMailboxChunk);
    text.resize(had + got);
    std::size_t at = 0;
    for (;;) {
      const std::size_t end = text.find('\n', at);
      // A line cut by the chunk waits for the next one, unless the file ends.
      if (end == std::string::npos && got == kMailboxChunk) break;
      if (at >= text.size()) break;
      const std::size_t next = end == std::string::npos ? text.size() : end + 1;
      const std::string_view line(text.data() + at, next - at);
      at = next;
      if (inHeader) {
        if (line == "\n" || line == "\r\n") {
          headerEnded();
        } else {
          header += line;
        }
      } else if (line.starts_with("From ")) {
        header.clear();
        inHeader = true;
      }
    }
    text.erase(0, at);
  } while (got == kMailboxChunk);
  if (inHeader) headerEnded();
}

bool KnownMails::BelongsTo(const Message& message, const std::string& folder) const {
  const std::string folderName = PathText(PathFromStoreText(folder));
  switch (format_) {
    case OutputFormat::kEml: {
      // "In_030304_142403.eml" and what it was renamed to, as long as the
      // folder's name and "_" and a digit lead: not "In_box_030304...",
      // the file of another folder.
      const std::string_view name = message.name;
      return name.size() > folderName.size() + 1 && name.starts_with(folderName) &&
             name[folderName.size()] == '_' && name[folderName.size() + 1] >= '0' &&
             name[folderName.size() + 1] <= '9';
    }
    case OutputFormat::kMbox:
      return InSeries(message.name, folderName, ".mbox");
    case OutputFormat::kMaildir:
      return message.folder == folderName;
  }
  return false;
}

KnownMails::FolderMessages& KnownMails::Of(const std::string& folder) {
  const auto [found, added] = folders_.try_emplace(folder);
  if (added) {
    for (const Message& message : messages_) {
      if (!BelongsTo(message, folder)) continue;
      Held& held = found->second[message.id];
      ++held.left;
      held.paths.push_back(message.path);
    }
  }
  return found->second;
}

bool KnownMails::AnyIn(const std::string& folder) { return !messages_.empty() && !Of(folder).empty(); }

KnownMails::Found KnownMails::Take(const std::string& folder, const std::string& messageId,
                                   const OutputName& series) {
  FolderMessages& messages = Of(folder);
  const auto found = messages.find(messageId);
  if (found == messages.end() || found->second.left == 0) return Found::kNo;
  --found->second.left;
  // The series as the paths above name it: for a Maildir "In/cur/...".
  std::string stem = PathText(series.stem);
  if (format_ == OutputFormat::kMaildir) {
    stem = PathText(series.directory.parent_path().filename()) + '/' + PathText(series.directory.filename()) +
           '/' + stem;
  }
  const std::string extension = PathText(series.extension);
  for (const std::string& path : found->second.paths) {
    if (InSeries(path, stem, extension)) return Found::kUnderItsName;
  }
  return Found::kUnderAnotherName;
}

}  // namespace filcabex
