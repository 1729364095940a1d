#include "driver/message_files.h"

#include <utility>

#include "common/console_messages.h"
#include "common/paths.h"
#include "driver/error_report.h"
#include "mime/mailbox_formats.h"

namespace filcabex {
namespace {

#if defined(_WIN32)
constexpr bool kWindowsNames = true;
#else
constexpr bool kWindowsNames = false;
#endif

// The send time a file takes; none before 1970 or without one.
std::int64_t FileTime(std::int64_t date) { return date > 0 ? date : 0; }

}  // namespace

MessageFiles::MessageFiles(FileSystem& files, OutputFormat format, std::filesystem::path outputDir)
    : files_(files), format_(format), outputDir_(std::move(outputDir)) {}

MessageFiles::Destination MessageFiles::Open(const std::string& folder, std::int64_t date, const OutputName& emlName,
                                             ByteSink& errors) {
  Destination to = OpenFor(folder, date, emlName, errors);
  if (!to.file) to.reason = files_.LastError();
  return to;
}

OutputName MessageFiles::NameOf(const std::string& folder, std::int64_t date, const OutputName& emlName) const {
  switch (format_) {
    case OutputFormat::kEml:
      break;
    case OutputFormat::kMaildir: {
      const std::filesystem::path directory = outputDir_ / PathFromStoreText(folder);
      // The series of the .eml name, its suffix before the flags, as in
      // "1046784243.In_030304_142403_2.filcabex:2,S".
      OutputName name{directory / "cur", PathFromStoreText(MaildirStem(FileTime(date), PathText(emlName.stem))),
                      PathFromStoreText(MaildirInfo(kWindowsNames)), emlName.index};
      name.temporaryDirectory = directory / "tmp";
      return name;
    }
    case OutputFormat::kMbox:
      return OutputName{outputDir_, PathFromStoreText(folder), PathFromStoreText(".mbox")};
  }
  return emlName;
}

MessageFiles::Destination MessageFiles::OpenFor(const std::string& folder, std::int64_t date,
                                                const OutputName& emlName, ByteSink& errors) {
  Destination to;
  const OutputName name = NameOf(folder, date, emlName);
  to.name = PathText(name.Path());
  switch (format_) {
    case OutputFormat::kEml:
      to.file = files_.CreateOutputFile(name);
      break;
    case OutputFormat::kMaildir:
      if (MaildirReady(name.directory.parent_path(), errors)) to.file = files_.CreateOutputFile(name);
      break;
    case OutputFormat::kMbox: {
      Mailbox& box = mailboxes_[folder];
      if (!box.file) {
        box.file = files_.CreateOutputFile(name);
        box.name = to.name;
      }
      if (!box.file) return to;
      if (FileTime(date) > box.newest) box.newest = FileTime(date);
      to.file = box.file->StartPart();
      return to;
    }
  }
  if (to.file && FileTime(date) > 0) to.file->SetTime(FileTime(date));
  return to;
}

void MessageFiles::Write(const MailRecord& record, OutputFile& file,
                         const std::function<void(ByteSink&)>& write) const {
  switch (format_) {
    case OutputFormat::kEml:
      write(file);
      return;
    case OutputFormat::kMaildir: {
      LfLineEndsSink lines(file);
      write(lines);
      lines.Finish();
      return;
    }
    case OutputFormat::kMbox: {
      MboxMessageSink lines(file);
      lines.StartMessage(MboxFromLine(record), kMboxStatusLine);
      write(lines);
      lines.EndMessage();
      return;
    }
  }
}

bool MessageFiles::MaildirReady(const std::filesystem::path& folder, ByteSink& errors) {
  const std::string key = PathText(folder);
  if (maildirsReady_.count(key) != 0) return true;
  for (const std::filesystem::path& directory : {folder, folder / "cur", folder / "new", folder / "tmp"}) {
    if (!files_.CreateDirectory(directory)) {
      // Said once; every message of the folder then cannot be opened.
      if (maildirsFailed_.insert(key).second) PrintError(errors, PathText(directory), files_.LastError());
      return false;
    }
  }
  maildirsReady_.insert(key);
  maildirsFailed_.erase(key);
  PrintLeftovers(errors, PathText(folder / "tmp"), files_.RemoveLeftovers(folder / "tmp"));
  return true;
}

std::vector<MessageFiles::MailboxFile> MessageFiles::FinishMailboxFiles() {
  std::vector<MailboxFile> closed;
  for (auto& [folder, box] : mailboxes_) {
    if (!box.file) continue;
    MailboxFile outcome;
    outcome.name = box.name;
    if (box.newest > 0) box.file->SetTime(box.newest);
    outcome.complete = box.file->Close();
    outcome.reason = box.file->FailureReason();
    outcome.placed = box.file->Placed();
    outcome.placedAt = PathText(box.file->PlacedPath());
    box.file.reset();
    closed.push_back(std::move(outcome));
  }
  return closed;
}

void MessageFiles::AbandonMailboxFiles() {
  for (auto& [folder, box] : mailboxes_) {
    if (box.file) box.file->Abandon();
  }
}

void MessageFiles::DropMailboxFiles() {
  for (auto& [folder, box] : mailboxes_) {
    if (box.file) box.file->Discard();
    box.file.reset();
  }
}

}  // namespace filcabex
