// Whole conversions of damaged and hostile stores. The fuzz input is the
// store file; it lies at in/box.pfc in memory (ConvertInMemory of the
// tests), and the run writes its directory, tag log and message files there
// too.
//
// Properties: the run ends with status 0 or 1 (the command line is always
// right), and nothing is written outside the output directory: the only
// directory created is one "mail_..." directly beside the store, every
// message file lies directly inside it, and the only other file opened for
// writing is the tag log. A store whose mailbox name or folder could steer a
// path elsewhere would break these.
//
// The length of the input also picks how the files behave, so that the
// paths for files that cannot be written are fuzzed as well: for some
// lengths every file takes only a few hundred bytes and then fails, for
// others the tag log cannot be opened (then the run must end with status 1
// before any message file is opened).
//
// The walk leaves the text of some mails that take part in forwarding
// unread: a walk that decodes every record whole must say, log and count
// the same, and give every other record the same text.
//
// Every input is converted once more with --recover, which scans the data
// gaps (or, with a table that cannot be read, the whole file) for mail
// records: the same properties hold, the scan ends, and every message file
// of the run without it that does not stand in for a forwarded mail it
// could not find is written with the same name and bytes (in the directory
// of the mailbox name the scan may have found).
//
// Every input is converted once more through files whose closings are
// known to have ended only when the run waits for them (for some inputs
// with one message file that cannot be opened): files, console and status
// must be those of files that close at once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/console_messages.h"
#include "common/output_file.h"
#include "common/paths.h"
#include "decode/store_reader.h"
#include "fuzz_check.h"
#include "support/faulty_file_system.h"
#include "support/run_in_memory.h"
#include "support/time_zone.h"

namespace {

using namespace filcabex;

const std::string kStoreDirectory = "in";
const std::string kStorePath = "in/box.pfc";
const std::string kTagLogPath = "in/box.pfc.txt";
const std::string kOutputPrefix = "in/mail_";

bool HasSeparator(std::string_view text) { return text.find_first_of("/\\") != std::string_view::npos; }

void CheckWhereFilesGo(const ConversionResult& run) {
  std::string outputDirectory;
  for (const std::string& directory : run.files.directories) {
    if (directory == kStoreDirectory) continue;
    FUZZ_CHECK(outputDirectory.empty(), "more than one directory created: " + directory);
    FUZZ_CHECK(directory.starts_with(kOutputPrefix), "directory outside the store's: " + directory);
    FUZZ_CHECK(!HasSeparator(std::string_view(directory).substr(kStoreDirectory.size() + 1)),
               "directory not directly beside the store: " + directory);
    outputDirectory = directory;
  }
  for (const std::string& path : run.opened) {
    if (path == kTagLogPath) continue;
    FUZZ_CHECK(!outputDirectory.empty(), "file written without an output directory: " + path);
    FUZZ_CHECK(path.size() > outputDirectory.size() + 1 && path.starts_with(outputDirectory) &&
                   path[outputDirectory.size()] == '/',
               "file outside the output directory: " + path);
    const std::string_view name = std::string_view(path).substr(outputDirectory.size() + 1);
    FUZZ_CHECK(!HasSeparator(name) && name != "." && name != "..",
               "file not directly in the output directory: " + path);
    // A file cut short is removed after its report.
    const bool cut = run.console.find(Format(kCantWriteMessageFile, path.c_str())) != std::string::npos;
    FUZZ_CHECK(run.files.files.count(path) == (cut ? 0u : 1u),
               (cut ? "message file cut short left behind: " : "message file could not be opened: ") + path);
  }
}

void CheckLeftText(const std::string& store) {
  StringSink wholeConsole;
  StringSink leavingConsole;
  StoreReader whole(std::make_unique<MemorySource>(store), wholeConsole);
  StoreReader leaving(std::make_unique<MemorySource>(store), leavingConsole);
  if (!whole.Open() || !leaving.Open()) return;
  MailRecord wholeRecord;
  MailRecord leavingRecord;
  StringSink wholeLog;
  StringSink leavingLog;
  for (std::int32_t item = whole.FirstItem(); item < whole.EndItem(); ++item) {
    const StoreReader::RecordRead a = whole.ReadRecord(item, wholeRecord, wholeLog);
    const StoreReader::RecordRead b =
        leaving.ReadRecord(item, leavingRecord, leavingLog, StoreReader::ForwardingText::kLeave);
    FUZZ_CHECK(a.kind == b.kind && a.damaged == b.damaged, "leaving the text changed what a record is");
    if (a.kind != StoreReader::RecordKind::kMail) continue;
    FUZZ_CHECK(wholeRecord.HasContent() == leavingRecord.HasContent() &&
                   wholeRecord.TakesPartInForwarding() == leavingRecord.TakesPartInForwarding(),
               "leaving the text changed what becomes of a mail");
    FUZZ_CHECK(!b.textLeft || (leavingRecord.TakesPartInForwarding() && leavingRecord.HasHeaderContent()),
               "text left of a mail that needs it");
    FUZZ_CHECK(b.textLeft || (wholeRecord.body.text == leavingRecord.body.text &&
                              wholeRecord.images.size() == leavingRecord.images.size()),
               "text decoded otherwise after it was left");
  }
  FUZZ_CHECK(wholeConsole.Text() == leavingConsole.Text(), "leaving the text changed the console");
  FUZZ_CHECK(wholeLog.Text() == leavingLog.Text(), "leaving the text changed the tag log");
  FUZZ_CHECK(whole.BytesRead() == leaving.BytesRead(), "leaving the text changed the bytes read");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // File names and Date lines follow local time: keep them the same on every
  // machine, with a zone that has daylight saving time so that the decoding
  // of day counts meets both offsets.
  SetTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
  return 0;
}

// The run every other is compared with: everything on one thread.
static const std::vector<std::string> kOneThread = {"-j", "1"};

namespace {

// The status and the summary agree on whether the store is damaged.
void CheckStatus(const ConversionResult& run) {
  FUZZ_CHECK(run.status == 0 || run.status == 1 || run.status == 3, "exit status " + std::to_string(run.status));
  // A damaged store is said so in the summary; a whole one is not. The
  // parts of the summary follow its directory, whose name may hold any text.
  const std::string directory = run.SummaryDirectory();
  const std::size_t at = directory.empty() ? std::string::npos : run.errors.rfind(directory);
  const std::string parts = at == std::string::npos ? run.errors : run.errors.substr(at + directory.size());
  const bool damaged = parts.find(" damaged") != std::string::npos ||
                       parts.find(kSummaryTocCutShort) != std::string::npos ||
                       parts.find(MessageStart(kSummaryTableLost)) != std::string::npos;
  FUZZ_CHECK(run.status != 3 || damaged, "status 3 without damage: " + run.errors);
  FUZZ_CHECK(run.status != 0 || !damaged, "status 0 with damage: " + run.errors);
  for (const auto& [path, content] : run.files.files) {
    FUZZ_CHECK(!IsTemporaryName(BaseName(path)), "temporary file left behind: " + path);
  }
}

void CheckRecovering(const std::string& store, const ConversionResult& plain, bool comparable) {
  const ConversionResult recovering = ConvertInMemory(store, kStorePath, {}, {"-j", "1", "--recover"});
  CheckStatus(recovering);
  CheckWhereFilesGo(recovering);
  FUZZ_CHECK(recovering.files.files.at(kStorePath) == store, "the recovering run changed the store");
  if (!comparable) return;
  // A mailbox name found by the scan names the directory: the files are
  // compared by their names in it.
  const std::string plainDirectory = plain.SummaryDirectory();
  const std::string recoveringDirectory = recovering.SummaryDirectory();
  if (plainDirectory.empty() || recoveringDirectory.empty()) return;
  for (const auto& [path, content] : plain.files.files) {
    if (!path.starts_with(plainDirectory + "/")) continue;
    if (content.find("Forwarded message not available.") != std::string::npos) continue;
    const std::string name = path.substr(plainDirectory.size());
    const auto there = recovering.files.files.find(recoveringDirectory + name);
    FUZZ_CHECK(there != recovering.files.files.end() && there->second == content,
               "--recover changed a mail of the table: " + path);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string store(reinterpret_cast<const char*>(data), size);
  FileFaults faults;
  const bool logUnwritable = size % 16 == 14;
  if (size % 16 == 13) faults.writeLimit = 100 + size % 400;
  if (logUnwritable) faults.unwritable.insert(kTagLogPath);
  ConversionResult now = ConvertInMemory(store, kStorePath, faults, kOneThread);
  CheckStatus(now);
  if (logUnwritable) {
    FUZZ_CHECK(now.status == 1, "run completed without its tag log");
    FUZZ_CHECK(now.opened.size() <= 1, "message files opened without a tag log");
  }
  FUZZ_CHECK(now.files.files.count(kStorePath) == 1 && now.files.files.at(kStorePath) == store,
             "the store was changed");
  CheckWhereFilesGo(now);
  CheckLeftText(store);
  CheckRecovering(store, now, !logUnwritable && size % 16 != 13);

  // The same run with the outcomes of closings learnt as late as possible,
  // and the messages written by two threads, must come out the same; for
  // some inputs one of the message files cannot be opened in both.
  std::vector<std::string> messageFiles;
  for (const std::string& path : now.opened) {
    if (path != kTagLogPath) messageFiles.push_back(path);
  }
  if (size % 3 == 0 && !messageFiles.empty()) {
    faults.unwritable.insert(messageFiles[size / 3 % messageFiles.size()]);
    now = ConvertInMemory(store, kStorePath, faults, kOneThread);
  }
  faults.lateClosings = true;
  const ConversionResult late = ConvertInMemory(store, kStorePath, faults, {"-j", "2"});
  FUZZ_CHECK(late.status == now.status, "late outcomes changed the exit status");
  FUZZ_CHECK(late.console == now.console, "late outcomes changed the console");
  FUZZ_CHECK(late.files.files == now.files.files, "late outcomes changed the files");
  FUZZ_CHECK(late.opened == now.opened, "late outcomes changed the files opened");
  return 0;
}
