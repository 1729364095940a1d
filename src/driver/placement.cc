#include "driver/placement.h"

#include <ctime>

#include "common/local_time.h"
#include "common/paths.h"
#include "mime/message_writer.h"

namespace filcabex {

std::string MakeMailFileName(const MailRecord& record, const std::string& outputDir) {
  std::string name = outputDir;
  name += kNativeSeparator;
  name += record.folder.Present() ? record.folder.text : std::string("Root");
  // A send time always lies in 1970..2038, which has a local time; should
  // one not, the name takes the time of 1970-01-01 00:00:00 UTC.
  std::optional<std::tm> local = LocalTime(record.date);
  if (!local) local = LocalTime(0);
  char suffix[20] = "";
  if (local) std::strftime(suffix, sizeof suffix, "_%y%m%d_%H%M%S.eml", &*local);
  name += suffix;
  return name;
}

OutputPlacement::OutputPlacement(FileSystem& files, ByteSink& console, std::string outputDir,
                                 std::string_view contentIdDomain)
    : files_(files), console_(console), outputDir_(std::move(outputDir)),
      contentIdDomain_(contentIdDomain) {}

void OutputPlacement::FinishRecord(std::unique_ptr<MailRecord>& current) {
  if (current->mailId != 0 || current->forwardedId != 0) {
    kept_.push_back(std::move(current));
    return;
  }
  if (current->HasContent()) WriteMailFile(*current);
}

void OutputPlacement::FinishRun() {
  if (kept_.empty()) return;
  ResolveForwardedMails();
  WriteKeptMails();
}

void OutputPlacement::ResolveForwardedMails() {
  // The first kept mail of each id, found without walking the list.
  std::unordered_map<std::int32_t, MailRecord*> byId;
  for (const std::unique_ptr<MailRecord>& mail : kept_) {
    if (mail->mailId != 0) byId.emplace(mail->mailId, mail.get());
  }
  int notFound = 0;
  for (const std::unique_ptr<MailRecord>& mail : kept_) {
    if (mail->forwardedId == 0) continue;
    const auto found = byId.find(mail->forwardedId);
    mail->forwardedMail = found == byId.end() ? nullptr : found->second;
    if (mail->forwardedMail == nullptr) ++notFound;
  }
  if (notFound > 0) Print(console_, "\n%d forwarded mails not found!\n", notFound);
}

void OutputPlacement::WriteKeptMails() {
  for (const std::unique_ptr<MailRecord>& mail : kept_) {
    if (mail->HasContent()) WriteMailFile(*mail);
  }
  kept_.clear();
}

void OutputPlacement::WriteMailFile(MailRecord& record) {
  const std::string base = MakeMailFileName(record, outputDir_);
  int& count = taken_[base];
  std::string name = base;
  if (count > 0) {
    name.insert(name.size() - 4, "_" + std::to_string(count + 1));  // before ".eml"
  }
  std::unique_ptr<ByteSink> file = files_.OpenForWriting(name);
  if (!file) {
    Print(console_, "Kann Datei <%s> nicht \xF6" "ffnen!!!\n", name.c_str());
    allWritten_ = false;
    return;
  }
  ++count;
  WriteMessage(record, *file, console_, contentIdDomain_);
  if (!file->Close()) {
    Print(console_, "Can't write file <%s> completely!\n", name.c_str());
    allWritten_ = false;
  }
}

}  // namespace filcabex
