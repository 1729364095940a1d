// Reads of the store that fail (not its end), during the walk and when a
// kept mail is read again to be written, on every number of threads the
// suite runs with: the line on standard error gives the system's reason,
// the byte and the item; the mail of that record is not written under any
// name; every other mail is written as a clean run writes it; the
// statistics count only what was read; the exit status is 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/console_messages.h"
#include "common/output_file.h"
#include "common/paths.h"
#include "support/pfc_builder.h"
#include "support/run_in_memory.h"
#include "decode/store_format.h"
#include "support/time_zone.h"

namespace filcabex {
namespace {

using pfc::Mail;

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

constexpr const char* kPath = "box.pfc";

// Six mails of distinct body words; "gamma" is kept for forwarding and
// "delta" forwards it, so that the message of "delta" holds "gamma" too.
pfc::Store SixMails() {
  pfc::Store store;
  store.mailboxName = "anna";
  const auto plain = [](int minute, const char* word) {
    return Mail({pfc::SendTime(1105897259 + 60 * minute), pfc::Subject(word), pfc::BodyKind(0),
                 pfc::Body(std::string(word) + "-text\r\n")});
  };
  store.records.push_back(plain(0, "alpha"));
  store.records.push_back(plain(1, "beta"));
  store.records.push_back(Mail({pfc::MailId(7), pfc::SendTime(1105897259 + 120), pfc::Subject("gamma"),
                                pfc::BodyKind(0), pfc::Body("gamma-text\r\n")}));
  store.records.push_back(Mail({pfc::MailId(8), pfc::ForwardedId(7), pfc::SendTime(1105897259 + 180),
                                pfc::Subject("delta"), pfc::BodyKind(0), pfc::Body("delta-text\r\n")}));
  store.records.push_back(plain(4, "epsilon"));
  // An id and no header line: the walk steps over its text and reads it at
  // the record's end.
  store.records.push_back(Mail({pfc::MailId(9), pfc::SendTime(1105897259 + 300), pfc::BodyKind(0),
                                pfc::Body("zeta-text\r\n")}));
  return store;
}

// The count of bytes read of the statistics.
long long BytesRead(const std::string& console) {
  const std::size_t at = console.find(" Bytes read from PFC");
  if (at == std::string::npos) return -1;
  const std::size_t line = console.rfind('\n', at);
  return std::atoll(console.c_str() + (line == std::string::npos ? 0 : line + 1));
}

// The mails the walk counted, from the statistics: a record whose read
// failed is none of them.
int MailsCounted(const std::string& console) {
  const std::string_view start = MessageStart(kMailCounts);
  const std::size_t at = console.find(start);
  return at == std::string::npos ? -1 : std::atoi(console.c_str() + at + start.size());
}

struct ReadErrorCase {
  const char* what;
  std::size_t record;           // of SixMails().records
  const char* findFrom;         // the failing byte is the first of this text in the record, or
  std::int32_t fromRecordStart;  // (findFrom null) this many bytes after its start
  int readsBefore;              // good reads of the byte before it fails
  bool inWalk;                  // the failure comes in the walk (else in the second pass)
  std::vector<std::string> lost;  // the words whose messages are not written
};

const ReadErrorCase kCases[] = {
    {"signature of a plain mail", 1, nullptr, 0, 0, true, {"beta"}},
    {"size of a plain mail", 1, nullptr, 4, 0, true, {"beta"}},
    {"body of a plain mail", 1, "beta-text", 0, 0, true, {"beta"}},
    {"subject of the last mail", 4, "epsilon", 0, 0, true, {"epsilon"}},
    // The walk reads the header of a kept mail; a reading for its message
    // fails, and the message that forwards it is not written either.
    {"kept mail read again", 2, "gamma", 0, 1, false, {"gamma", "delta"}},
    {"kept mail in the walk", 2, "gamma", 0, 0, true, {"gamma"}},
    // The walk steps over the text of a forwarding mail: only the reading
    // for its message meets the failure.
    {"text the walk steps over", 3, "delta-text", 0, 0, false, {"delta"}},
    {"text the walk reads at the record's end", 5, "zeta-text", 0, 0, true, {"zeta"}},
};

const std::string kFormats[] = {"eml", "mbox", "maildir"};

class ReadErrors : public testing::Test {
 protected:
  void SetUp() override { SetTimeZone("UTC0"); }
};

TEST_F(ReadErrors, TheFailedRecordIsLostAloneAndSaidWithItsReason) {
  const pfc::Store store = SixMails();
  const std::string bytes = store.Build();
  const std::string ioError = std::generic_category().message(EIO);
  for (const std::string& format : kFormats) {
    const std::vector<std::string> options{"-f", format};
    const ConversionResult clean = ConvertInMemory(bytes, kPath, {}, options);
    ASSERT_EQ(clean.status, 0) << clean.errors;
    for (const ReadErrorCase& c : kCases) {
      SCOPED_TRACE(format + ": " + c.what);
      const std::int32_t start = store.OffsetOf(c.record);
      const std::size_t found = c.findFrom ? bytes.find(c.findFrom, static_cast<std::size_t>(start)) : 0;
      ASSERT_NE(found, std::string::npos);
      const std::uint64_t at = c.findFrom ? found : static_cast<std::uint64_t>(start + c.fromRecordStart);
      const ConversionResult run =
          ConvertInMemory(bytes, kPath, {.failingReads = {{at, c.readsBefore}}}, options);

      EXPECT_EQ(run.status, 1) << run.errors;
      const std::int32_t item = static_cast<std::int32_t>(c.record) + 2;
      EXPECT_TRUE(Contains(run.errors, Format(kStoreReadFailed, kPath, static_cast<unsigned long long>(at),
                                              static_cast<int>(item), static_cast<int>(ioError.size()),
                                              ioError.c_str())))
          << run.errors;
      // A failed read is no damage of the store.
      EXPECT_FALSE(Contains(run.console, MessageStart(kRecordCutShort))) << run.console;
      EXPECT_FALSE(Contains(run.errors, " damaged")) << run.errors;
      if (c.inWalk) {
        EXPECT_TRUE(Contains(run.errors, Format(kSummaryNotRead, 1u, "record"))) << run.errors;
        // The record counts up to the failing byte.
        const long long extent = c.record + 1 < store.records.size()
                                     ? store.OffsetOf(c.record + 1) - start
                                     : static_cast<long long>(bytes.size()) - start;
        EXPECT_EQ(BytesRead(run.console), BytesRead(clean.console) - extent + static_cast<long long>(at - start));
        EXPECT_EQ(MailsCounted(run.console), MailsCounted(clean.console) - 1);
      } else {
        EXPECT_TRUE(Contains(run.errors, Format(kSummaryNotWritten, static_cast<unsigned>(c.lost.size()),
                                                c.lost.size() == 1 ? "mail" : "mails")))
            << run.errors;
        EXPECT_EQ(run.console, clean.console);
      }

      // Every file of the run holds only whole mails, and every mail not
      // lost is there.
      std::map<std::string, std::string> written = run.files.files;
      written.erase(kPath);
      for (const auto& [path, content] : written) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(IsTemporaryName(BaseName(path)));
        for (const std::string& word : c.lost) EXPECT_FALSE(Contains(content, word + "-text")) << content;
      }
      for (const char* word : {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"}) {
        bool lost = false;
        for (const std::string& l : c.lost) lost = lost || l == word;
        bool there = false;
        for (const auto& [path, content] : written) there = there || Contains(content, std::string(word) + "-text");
        EXPECT_EQ(there, !lost) << word;
      }
      if (format != "eml") continue;
      // Each message file that holds no lost mail is byte for byte that of
      // the clean run. (One that forwards a mail lost in the walk says
      // instead that the forwarded message is not available.)
      for (const auto& [path, content] : clean.files.files) {
        if (path == kPath || path.ends_with(".txt")) continue;
        bool lost = false;
        for (const std::string& word : c.lost) lost = lost || Contains(content, word + "-text");
        if (lost) continue;
        const auto file = run.files.files.find(path);
        ASSERT_NE(file, run.files.files.end()) << path;
        EXPECT_TRUE(file->second == content) << path;
      }
    }
  }
}

TEST_F(ReadErrors, AStoreWhoseHeaderCannotBeReadGivesTheReason) {
  const std::string bytes = SixMails().Build();
  const std::string ioError = std::generic_category().message(EIO);
  for (const std::uint64_t at : {std::uint64_t{0}, std::uint64_t{store::kMainTocOffsetField}}) {
    SCOPED_TRACE(at);
    const ConversionResult run = ConvertInMemory(bytes, kPath, {.failingReads = {{at, 0}}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, std::string("filcabex: ") + kPath + ": " + ioError + "\n");
    EXPECT_FALSE(Contains(run.errors, kNotAStore));
  }
}

}  // namespace
}  // namespace filcabex
