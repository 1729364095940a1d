// The names of a run's message files.
//
// A message file is named after the mail's folder and local send time.
// No file of a run replaces another of the same run: a name already given
// gets "_2", "_3", ... before ".eml" (a name is given to every file the run
// tries to open, whether it opens or not). Nor does a file replace one of
// an earlier run (common/output_file.h): a file of the same bytes is left
// as it is, a file of other bytes makes the new one take the next free
// name of its series, which standard error names. A mail whose Message-ID
// the output already holds where its file would go (driver/known_mails.h),
// under any name, is not written again: it takes its name all the same.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/file_system.h"
#include "common/output_file.h"
#include "decode/mail_record.h"
#include "driver/known_mails.h"
#include "driver/message_files.h"
#include "driver/output_format.h"
#include "mime/message_id.h"

namespace filcabex {

// The output directory and, in it, the folder ("Root" without one) and
// the time suffix "_%y%m%d_%H%M%S.eml" of the local send time; `taken`
// earlier files of the name add "_<taken + 1>" before ".eml".
std::filesystem::path MakeMailFileName(const MailRecord& record, const std::filesystem::path& outputDir,
                                       std::uint32_t taken = 0);
// The same as the series of names the file may take.
OutputName MailFileName(const MailRecord& record, const std::filesystem::path& outputDir,
                        std::uint32_t taken = 0);

// The folder in front of a recovered mail's own ("Recovered-In").
inline constexpr char kRecoveredFolderPrefix[] = "Recovered-";

// The folder a mail's file goes in: its own ("Root" without one); for a
// mail found outside the table of contents (`recovered`), one beside it
// ("Recovered-In"), in every format.
std::string MailFolder(const MailRecord& record, bool recovered);
// The stem of a mail's name series, the name before any "_2" and ".eml":
// its folder and its local send time to the second. Two mails share a
// series exactly when they share this text.
std::string NameStem(const MailRecord& record, bool recovered);

class MailNamer final {
 public:
  // Reads the Message-IDs the output directory holds already (KnownMails);
  // `files` says where the file of a name series goes in the format.
  MailNamer(FileSystem& fileSystem, const MessageFiles& files, OutputFormat format,
            std::filesystem::path outputDir, std::string_view contentIdDomain);

  // Takes the next name of the series of `stem` for a file the run tries
  // to open.
  OutputName TakeName(const std::string& stem);
  // The key of the series of `stem` for the files that wait for their turn
  // in it: names in other cases of their letters are one name to some file
  // systems, so their files take names one after the other too.
  static std::string SeriesKey(std::string_view stem);

  // Whether the output holds any message in `folder`: without, no mail of
  // it is there already, and no hash need be made.
  bool AnyKnownIn(const std::string& folder) { return known_.AnyIn(folder); }
  // Whether the output holds the mail of Message-ID hash `hash` where its
  // file, of the series `stem`, would go; where it does, the mail takes
  // its name in the series all the same.
  KnownMails::Found TakeKnown(const std::string& folder, const std::string& stem, std::int64_t date,
                              const MessageIdHash& hash);

 private:
  OutputName Series(const std::string& stem, std::uint32_t taken) const;

  const MessageFiles& files_;
  KnownMails known_;
  std::filesystem::path outputDir_;
  std::string contentIdDomain_;
  // How many names of each series this run has given, by its stem.
  std::unordered_map<std::string, std::uint32_t> taken_;
};

}  // namespace filcabex
