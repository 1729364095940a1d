/*
 * Builds the names of mail files from a record's folder and local send time, and hands out their
 * numbers. NameStem makes the stem, NameSeries adds directory, extension and number, and MailNamer
 * keeps in taken_ how many numbers a stem has used. TakeKnown and TakeName share that count, so
 * mails found in the output and mails newly named move through one series.
 */
#include "driver/mail_names.h"

#include <ctime>
#include <optional>

#include "common/local_time.h"
#include "common/paths.h"
#include "common/text.h"

namespace filcabex {

namespace {

// The local time a file name shows. A send time always lies in 1970..2038,
// which has a local time; should one not, the name takes the time of
// 1970-01-01 00:00:00 UTC.
std::tm NameTime(const MailRecord& record) {
  std::optional<std::tm> local = LocalTime(record.date);
  if (!local) local = LocalTime(0);
  return local.value_or(std::tm{});
}

OutputName NameSeries(std::string_view stem, const std::filesystem::path& outputDir, std::uint32_t taken) {
  return OutputName{outputDir, PathFromStoreText(stem), PathFromStoreText(".eml"), taken + 1};
}

}  // namespace

std::string MailFolder(const MailRecord& record, bool recovered) {
  // A record without a folder is named as if it lay in "Root".
  std::string folder = record.folder.Present() ? record.folder.text : std::string("Root");
  return recovered ? kRecoveredFolderPrefix + folder : folder;
}

std::string NameStem(const MailRecord& record, bool recovered) {
  std::string name = MailFolder(record, recovered);
  const std::tm local = NameTime(record);
  char suffix[20] = "";
  // The result has 14 characters, as in "_030304_142403", so it fits the buffer with its closing
  // null.
  std::strftime(suffix, sizeof suffix, "_%y%m%d_%H%M%S", &local);
  return name + suffix;
}

OutputName MailFileName(const MailRecord& record, const std::filesystem::path& outputDir, std::uint32_t taken) {
  return NameSeries(NameStem(record, false), outputDir, taken);
}

std::filesystem::path MakeMailFileName(const MailRecord& record, const std::filesystem::path& outputDir,
                                       std::uint32_t taken) {
  return MailFileName(record, outputDir, taken).Path();
}

// Members are initialized in declaration order, so known_ must be declared before outputDir_, or
// it would be given a path already moved from.
MailNamer::MailNamer(FileSystem& fileSystem, const MessageFiles& files, OutputFormat format,
                     std::filesystem::path outputDir, std::string_view contentIdDomain)
    : files_(files),
      known_(fileSystem, format, outputDir),
      outputDir_(std::move(outputDir)),
      contentIdDomain_(contentIdDomain) {}

OutputName MailNamer::Series(const std::string& stem, std::uint32_t taken) const {
  return NameSeries(stem, outputDir_, taken);
}

OutputName MailNamer::TakeName(const std::string& stem) { return Series(stem, taken_[stem]++); }

std::string MailNamer::SeriesKey(std::string_view stem) { return LowerAsciiText(stem); }

KnownMails::Found MailNamer::TakeKnown(const std::string& folder, const std::string& stem, std::int64_t date,
                                       const MessageIdHash& hash) {
  std::uint32_t& taken = taken_[stem];
  const OutputName series = files_.NameOf(folder, date, Series(stem, taken));
  const KnownMails::Found found = known_.Take(folder, MessageIdText(hash, contentIdDomain_), series);
  // A mail already there uses up a number as if written now, so the next mail of the stem gets the
  // following one; a miss leaves the number free for TakeName.
  if (found != KnownMails::Found::kNo) ++taken;
  return found;
}

}  // namespace filcabex
