/*
 * Runs whole conversions on files held in memory and checks what a user would see: exit status,
 * console text, error text and the files written. A test describes a store with the builder, turns
 * it into bytes, and passes these to ConvertInMemory, or sets up the files itself and calls
 * RunInMemory with a full argument list. Expected statuses are 0 for a clean run, 1 for one that
 * could not get through, 2 for a wrong command line and 3 for a damaged store. Tests whose results
 * depend on dates set the time zone before the run.
 */
#include "driver/conversion_run.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>
#include <ctime>

#include "common/console_messages.h"
#include "common/text.h"
#include "driver/command_line.h"
#include "support/faulty_file_system.h"
#include "support/pfc_builder.h"
#include "support/run_in_memory.h"
#include "support/time_zone.h"

namespace filcabex {
namespace {

using pfc::Item;
using pfc::Mail;
using pfc::Record;
using pfc::Store;

// The console text up to the statistics, so that a test can compare the walk exactly without its
// byte counts. A run that ended before the statistics gives its whole text.
std::string Console(const ConversionResult& r) {
  const std::size_t at = r.console.find(kStatistics);
  return at == std::string::npos ? r.console : r.console.substr(0, at);
}

// The subjects of the message files the run wrote, in the order of their
// names.
std::vector<std::string> Written(const ConversionResult& r) {
  static constexpr std::string_view kSubject = "Subject: ";
  std::vector<std::string> subjects;
  for (const auto& [path, content] : r.files.files) {
    // The store itself and the tag log are in the same set of files; the ending keeps them out.
    if (!path.ends_with(".eml")) continue;
    const std::size_t at = content.find(kSubject);
    // A message without a subject still adds an empty entry, so the size of the result equals the
    // number of message files.
    if (at == std::string::npos) {
      subjects.emplace_back();
      continue;
    }
    const std::size_t from = at + kSubject.size();
    // If no line end follows, the length computed from npos is larger than what is left, and
    // substr stops at the end of the content.
    subjects.push_back(content.substr(from, content.find_first_of("\r\n", from) - from));
  }
  return subjects;
}

TEST(RunConversion, WrongArgumentCountPrintsUsageOnly) {
  // The vectors are spelled out because a range-for cannot deduce a type from nested braces.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--"}}) {
    MemoryFileSystem memory;
    FaultyFileSystem files(memory);
    StringSink console;
    EXPECT_EQ(RunConversion(args, files, console), 2);
    EXPECT_EQ(console.Text(), "FILCABEX pfc-file\n");
    // A wrong command line must leave no trace: no file is opened and no directory made.
    EXPECT_TRUE(files.opened.empty());
    EXPECT_TRUE(memory.directories.empty());
  }
}

// The two output streams are checked apart. The usage line, help and version go to the console,
// while the reason for a refusal and the hint to --help go to the errors, so a script reading the
// console does not meet them.
TEST(RunConversion, HelpVersionAndWrongOptions) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string console;  // "help": the help text
    std::string errors;
  };
  const std::string tryHelp = "Try 'filcabex --help'.\n";
  // "--format=" counts as a missing value, not as an unknown format of empty name. A wrong thread
  // number is reported by the option alone: "-j33" names '-j' and "--jobs=2x" names '--jobs'.
  // FILCABEX_VERSION is joined to the texts beside it at compile time, so it must be a string
  // literal.
  const std::vector<Case> cases = {
      {{"--help"}, 0, "help", ""},
      {{"-h", "box.pfc"}, 0, "help", ""},
      {{"-V"}, 0, "filcabex " FILCABEX_VERSION "\n", ""},
      {{"--version"}, 0, "filcabex " FILCABEX_VERSION "\n", ""},
      {{"-x", "box.pfc"}, 2, "FILCABEX pfc-file\n", "filcabex: unknown option '-x'\n" + tryHelp},
      {{"-"}, 2, "FILCABEX pfc-file\n", "filcabex: unknown option '-'\n" + tryHelp},
      {{"-o"}, 2, "FILCABEX pfc-file\n", "filcabex: option '-o' needs a directory\n" + tryHelp},
      {{"-f"}, 2, "FILCABEX pfc-file\n", "filcabex: option '-f' needs a format (eml, mbox or maildir)\n" + tryHelp},
      {{"--format="}, 2, "FILCABEX pfc-file\n",
       "filcabex: option '--format=' needs a format (eml, mbox or maildir)\n" + tryHelp},
      {{"-f", "pst", "box.pfc"}, 2, "FILCABEX pfc-file\n",
       "filcabex: unknown format 'pst' (eml, mbox or maildir)\n" + tryHelp},
      {{"--format=MBOX", "box.pfc"}, 2, "FILCABEX pfc-file\n",
       "filcabex: unknown format 'MBOX' (eml, mbox or maildir)\n" + tryHelp},
      // The number of threads is a number from 1 to 32.
      {{"-j"}, 2, "FILCABEX pfc-file\n", "filcabex: option '-j' needs a number of threads from 1 to 32\n" + tryHelp},
      {{"-j", "0", "box.pfc"}, 2, "FILCABEX pfc-file\n",
       "filcabex: option '-j' needs a number of threads from 1 to 32\n" + tryHelp},
      {{"-j33", "box.pfc"}, 2, "FILCABEX pfc-file\n",
       "filcabex: option '-j' needs a number of threads from 1 to 32\n" + tryHelp},
      {{"--jobs=2x", "box.pfc"}, 2, "FILCABEX pfc-file\n",
       "filcabex: option '--jobs' needs a number of threads from 1 to 32\n" + tryHelp},
      {{"--jobs", "-1", "box.pfc"}, 2, "FILCABEX pfc-file\n",
       "filcabex: option '--jobs' needs a number of threads from 1 to 32\n" + tryHelp},
      {{"-j", "8"}, 2, "FILCABEX pfc-file\n", "filcabex: no store given\n" + tryHelp},
      {{}, 2, "FILCABEX pfc-file\n", "filcabex: no store given\n" + tryHelp},
      {{"-o", "out"}, 2, "FILCABEX pfc-file\n", "filcabex: no store given\n" + tryHelp},
      {{"-q", "--"}, 2, "FILCABEX pfc-file\n", "filcabex: no store given\n" + tryHelp},
      // Options stand after the stores as well.
      {{"a.pfc", "b.pfc", "-o"}, 2, "FILCABEX pfc-file\n", "filcabex: option '-o' needs a directory\n" + tryHelp},
      {{"a.pfc", "-x", "b.pfc"}, 2, "FILCABEX pfc-file\n", "filcabex: unknown option '-x'\n" + tryHelp},
      {{"a.pfc", "-fpst"}, 2, "FILCABEX pfc-file\n", "filcabex: unknown format 'pst' (eml, mbox or maildir)\n" + tryHelp},
      {{"a.pfc", "--quiet=yes"}, 2, "FILCABEX pfc-file\n", "filcabex: option '--quiet' takes no value\n" + tryHelp},
      {{"a.pfc", "-q", "--version"}, 0, "filcabex " FILCABEX_VERSION "\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const ConversionResult run = RunInMemory(c.arguments, MemoryFileSystem());
    EXPECT_EQ(run.status, c.status);
    // The word "help" in a row stands for the whole help text, which would swamp the table.
    EXPECT_EQ(run.console, c.console == "help" ? std::string(kHelp) : c.console);
    EXPECT_EQ(run.errors, c.errors);
    // Holds for the rows that name stores too: help, version and errors are settled before any
    // file is touched.
    EXPECT_TRUE(run.opened.empty());
    EXPECT_TRUE(run.files.directories.empty());
  }
  // The rows above compare the output with kHelp itself and would pass whatever it said, so its
  // usage line is checked here.
  EXPECT_NE(std::string(kHelp).find("Usage: filcabex [OPTIONS] STORE...\n"), std::string::npos);
}

TEST(RunConversion, OutputDirectoryOption) {
  SetTimeZone("UTC0");
  Store store;
  store.mailboxName = "anna";
  // 1105897259 is 2005-01-16 17:40:59 UTC, which gives the file name Root_050116_174059.eml below.
  // In another zone the name would differ, hence the SetTimeZone call above.
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(1105897259), pfc::Subject("s")}));
  struct Case {
    std::vector<std::string> arguments;
    std::string mail;
    std::string log;
  };
  const std::string kMail = "Root_050116_174059.eml";
  // Only the last part of the store's path goes into the output names: in/box.pfc logs to
  // box.pfc.txt in the directory given. That directory may have several levels or end in a slash.
  const std::vector<Case> cases = {
      {{"-o", "out/deep", "in/box.pfc"}, InDirectory(InDirectory("out/deep", "mail_anna"), kMail),
       InDirectory("out/deep", "box.pfc.txt")},
      {{"--output=out/", "in/box.pfc"}, InDirectory(InDirectory("out/", "mail_anna"), kMail),
       InDirectory("out/", "box.pfc.txt")},
      {{"--output", "out", "--", "in/box.pfc"}, InDirectory(InDirectory("out", "mail_anna"), kMail),
       InDirectory("out", "box.pfc.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    MemoryFileSystem files;
    files.files["in/box.pfc"] = store.Build();
    const ConversionResult run = RunInMemory(c.arguments, std::move(files));
    EXPECT_EQ(run.status, 0) << run.console << run.errors;
    // The summary names the directory of the messages, not the one given with -o. It is derived
    // from the expected mail path, so it follows the platform's separator.
    EXPECT_EQ(run.errors, "filcabex: 1 mail written to " + std::filesystem::path(c.mail).parent_path().string() + "\n");
    // Everything lands in the directory given, nothing beside the store.
    std::vector<std::string> written;
    for (const auto& [path, content] : run.files.files) {
      if (path != "in/box.pfc") written.push_back(path);
    }
    // The log comes before the mail because the files are listed in the order of their paths, and
    // "box" sorts before "mail".
    EXPECT_EQ(written, (std::vector<std::string>{c.log, c.mail}));
  }

  // A directory that cannot be made is named with the reason; the run goes
  // as far as it can.
  MemoryFileSystem blocked;
  blocked.files["in/box.pfc"] = store.Build();
  // A plain file stands where the directory "out" would have to be, so "out/x" cannot be made.
  blocked.files["out"] = "a file";
  const ConversionResult run = RunInMemory({"-o", "out/x", "in/box.pfc"}, std::move(blocked));
  EXPECT_EQ(run.status, 1);
  // rfind from position 0 finds the text only at the very start, so this reason must be the first
  // thing reported.
  EXPECT_EQ(run.errors.rfind("filcabex: out/x: Not a directory\n", 0), 0u) << run.errors;
  EXPECT_NE(run.console.find("Can't open log file " + InDirectory("out/x", "box.pfc.txt") + "!\n"),
            std::string::npos)
      << run.console;
}

// Each stage that can end a run early is broken in turn, and the console text must stop right
// there. The expected texts thus also pin the order: open the store, check its header, read the
// table of contents, name the mailbox, open the log.
TEST(RunConversion, EarlyEndsNameTheirStage) {
  MemoryFileSystem files;
  StringSink console;
  EXPECT_EQ(RunConversion({"missing.pfc"}, files, console), 1);
  EXPECT_EQ(console.Text(), "Lets go:\nCan't open missing.pfc!\n");

  Store wrongMagic;
  wrongMagic.magic = "AOLVM10X";
  ConversionResult r = ConvertInMemory(wrongMagic.Build());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, "Lets go:\nID: AOLVM10X\nWrong file format! Must be AOLV M100.\n");

  Store shortMagic;
  // The length is given so that the zero byte inside becomes part of the text. The console shows
  // the identification only up to that zero, "AOL".
  shortMagic.magic = std::string("AOL\0VM10", 8);
  r = ConvertInMemory(shortMagic.Build());
  EXPECT_EQ(r.console, "Lets go:\nID: AOL\nWrong file format! Must be AOLV M100.\n");

  Store wrongToc;
  // The length is needed again for the zero bytes. This signature is refused for the table of
  // contents, which is checked separately from the signatures of the records.
  wrongToc.tocSignature = std::string("RS\0\0", 4);
  r = ConvertInMemory(wrongToc.Build());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, "Lets go:\nID: AOLVM100\nMainTOC at = 0x1024\nTOC falsches Format!\n");
  // No output file may be opened before the table of contents has been accepted.
  EXPECT_TRUE(r.opened.empty());

  Store store;
  // The log file is opened only after the mailbox is known, so the console already shows its line.
  // Two items are counted although the store has no records of its own.
  r = ConvertInMemory(store.Build(), "box.pfc", {.unwritable = {"box.pfc.txt"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console,
            "Lets go:\nID: AOLVM100\nMainTOC at = 0x1024\nTOC size = 2 items\n"
            "Reading mailbox of box.pfc\nCan't open log file box.pfc.txt!\n");
  // Standard error says why, standard output stays as it is; where the
  // output cannot go beside the store, -o is the way out.
  EXPECT_EQ(r.errors, "filcabex: box.pfc.txt: Permission denied (-o DIR writes the output elsewhere)\n");
  // Uses the files the failed run left behind, the store among them. With -o already given, the
  // hint to use it must be gone.
  r = RunInMemory({"-o", "out", "box.pfc"}, r.files, {.unwritable = {InDirectory("out", "box.pfc.txt")}});
  EXPECT_EQ(r.errors, "filcabex: " + InDirectory("out", "box.pfc.txt") + ": Permission denied\n");

  struct Case {
    std::string store;
    std::string reason;
    bool tableLost = false;  // a store with a table that cannot be read: --recover may help
  };
  Store cutToc;
  const std::string whole = cutToc.Build();
  // A short file is judged by what it has: "AOLVM1" is the beginning of the right identification
  // and counts as cut off, while "AOLVX" and "XYZ" already differ from it. The last row keeps six
  // bytes from 0x1024 on, where the table starts, so the header is whole and the table is not.
  // Recovery is suggested only where the table is what failed.
  const std::vector<Case> cases = {
      {"", "No such file or directory"},
      {"AOLVM1", "the file ends inside its header"},
      {"XYZ", "not a PFC store"},
      {"AOLVX", "not a PFC store"},
      {"AOLVM100" + std::string(6, '\0'), "the file ends inside its header"},
      {wrongMagic.Build(), "not a PFC store"},
      {wrongToc.Build(), "not a PFC store", true},
      {whole.substr(0, 0x1024 + 6), "the file ends inside its table of contents", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    MemoryFileSystem files;
    // An empty text in a row means that there is no such file, not a file without bytes.
    if (!c.store.empty()) files.files["box.pfc"] = c.store;
    const ConversionResult run = RunInMemory({"box.pfc"}, std::move(files));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "filcabex: box.pfc: " + c.reason + "\n" +
                              (c.tableLost ? Format(kTryRecover, "box.pfc") : std::string()));
  }
}

// One store with each kind of table entry: a mail, a record that is no mail, an entry without a
// record, a record of the wrong signature, and a mail that breaks off at an unknown tag. Ten bytes
// that belong to nothing follow at the end.
TEST(RunConversion, WalksItemsAndAccountsForEveryByte) {
  Store store;
  store.mailboxName = "anna";
  store.records.push_back(Mail({pfc::Subject("first")}));
  Record nonMail;
  nonMail.data = "XXXXXXXX";
  store.records.push_back(nonMail);
  Record absent;
  absent.absent = true;
  store.records.push_back(absent);
  Record wrongSignature;
  wrongSignature.signature = std::string("RS\x01\0", 4);
  store.records.push_back(wrongSignature);
  // The subject stands before the item of unknown framing, so the mail is still written with it.
  store.records.push_back(Mail({pfc::Subject("second"), pfc::Raw(0x30, 6, "junk")}));
  store.trailing = "0123456789";
  const std::string bytes = store.Build();

  // A record of the wrong signature and one whose tag has no known framing
  // make the store a damaged one.
  ConversionResult r = ConvertInMemory(bytes, "data/box.pfc");
  EXPECT_EQ(r.status, 3);
  // Seven items are the five above and the two the builder adds. The two dots are the two mails:
  // neither the non-mail nor the absent record shows up, and each message about damage stands
  // where the walk met it.
  EXPECT_EQ(Console(r),
            "Lets go:\nID: AOLVM100\nMainTOC at = 0x1024\nTOC size = 7 items\n"
            "Reading mailbox of anna\n"
            ".Error: Wrong ID: should be RS00!\n"
            "*** Unknown Data-Tag *** [0x300006]\n.");
  EXPECT_EQ(r.files.directories.count(InDirectory("data", "mail_anna")), 1u);
  // One line for each of the two mails, both empty, since none of their items makes a log entry.
  EXPECT_EQ(r.File("data/box.pfc.txt"), "\r\n\r\n");
  EXPECT_EQ(Written(r), (std::vector<std::string>{"first", "second"}));

  // Every record tiles the file; the wrong signature's size field is the
  // only byte range read by nobody, and the trailing bytes form a gap.
  const std::int64_t size = static_cast<std::int64_t>(bytes.size());
  // Ten trailing bytes and the four of the size field are taken off. The three figures must add up
  // to the size of the file again: read + 10 unused + 4 unidentified.
  const std::int64_t read = size - 10 - 4;
  // The absent record and the one of the wrong signature count as neither mails nor non-mails. The
  // gap runs from ten bytes before the end of the file to its end.
  EXPECT_EQ(r.Statistics(),
            Format("\nStatistics:\nData-Gap [0x%08llx - 0x%08llx] = 10 Bytes\n"
                   "MainTOC: 2 mails, 1 non-mails\n"
                   "%lld Bytes read from PFC, (PFC-Size=%lld)\n10 Bytes unused\n4 Bytes unidentified\n",
                   static_cast<unsigned long long>(size - 10), static_cast<unsigned long long>(size),
                   static_cast<long long>(read), static_cast<long long>(size)));
}

// The tag log holds one line per mail, the console one mark; the entries
// themselves are the decoder's (tests/decode/tag_decoder_test.cc).
TEST(RunConversion, TagLogHoldsALinePerMail) {
  SetTimeZone("UTC0");
  Store store;
  store.mailboxName = "box";
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(1046784243), pfc::Subject("a")}));
  store.records.push_back(Mail({pfc::SendTime(37685), pfc::Subject("b")}));  // a day count
  store.records.push_back(Mail({pfc::Text(5, 5, "05.03.99 14:07:00"), pfc::Subject("c")}));
  const ConversionResult r = ConvertInMemory(store.Build());
  EXPECT_EQ(Console(r),
            "Lets go:\nID: AOLVM100\nMainTOC at = 0x1024\nTOC size = 5 items\n"
            "Reading mailbox of box\n...");
  // The third mail's text date makes no entry, but its line must still be there, so that line n of
  // the log belongs to mail n.
  EXPECT_EQ(r.File("box.pfc.txt"), "[130004]=0x00000000[1970]=0x3e64a8f3\r\n[Days]=0x00009335\r\n\r\n");
}

// The name stored with the mailbox becomes part of a directory name, so anything that could leave
// the directory or is not allowed in a name is replaced. The console shows the replaced name too,
// not the stored one.
TEST(RunConversion, MailboxNameAndPaths) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;  // none: item 1 has no record
    std::string path;
    std::string shown;
    std::string outputDir;
  };
  // Each unwanted character becomes one underscore, so lengths stay the same: nine between "a" and
  // "b", three after "Ende". Dots and blanks are replaced only at the end of the name, which is
  // why ".._.._etc_x_y" keeps its dots and "A. B" stays as it is. The literal is split before "b"
  // because the letter would otherwise be read as a further hex digit of \x7F.
  const std::vector<Case> cases = {
      {"no record", std::nullopt, "box.pfc", "box.pfc", "mail_box.pfc"},
      {"name from the store", "anna", "dir/sub/box.pfc", "anna", InDirectory("dir/sub", "mail_anna")},
      {"empty name falls back", "", "dir/box.pfc", "box.pfc", InDirectory("dir", "mail_box.pfc")},
      {"separators and parents are defused", "../../etc/x\\y", "box.pfc", ".._.._etc_x_y",
       "mail_.._.._etc_x_y"},
      {"control bytes and reserved characters", std::string("a\x01:*?\"<>|\x7F" "b"), "box.pfc",
       "a_________b", "mail_a_________b"},
      {"blanks and dots at the end", "Ende. .", "box.pfc", "Ende___", "mail_Ende___"},
      {"only dots", "..", "box.pfc", "__", "mail___"},
      {"inner blanks and dots stay", "A. B", "box.pfc", "A. B", "mail_A. B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store;
    // No record at all and a record with an empty name are different stores, but both fall back to
    // the file name of the store.
    store.mailboxName = c.stored;
    ConversionResult r = ConvertInMemory(store.Build(), c.path);
    EXPECT_NE(r.console.find(Format(kReadingMailbox, c.shown.c_str())), std::string::npos) << r.console;
    EXPECT_EQ(r.files.directories.count(c.outputDir), 1u);
    // These stores hold no mails, so the log is the only file opened for writing. It stands beside
    // the store and is named after the store's file, whatever the mailbox is called.
    EXPECT_EQ(r.opened, std::vector<std::string>{c.path + ".txt"});
  }

  Store wrongIndex;
  wrongIndex.mailboxRecord = Record{};
  // Here the mailbox record exists but has the wrong signature. Its name is not used, and the
  // notice must come directly before the mailbox line that shows the file name instead.
  wrongIndex.mailboxRecord->signature = std::string("RS\x01\0", 4);
  ConversionResult r = ConvertInMemory(wrongIndex.Build());
  EXPECT_NE(r.console.find(kNoMailboxNameRecord + Format(kReadingMailbox, "box.pfc")), std::string::npos);
}

// What the decoder makes of these is pinned in tests/decode; a run of such
// a store completes, damaged, and writes what was read.
TEST(RunConversion, HostileLengthsAndCounts) {
  for (std::int32_t n : {-1, -2147483647 - 1, 2147483647, 100000}) {
    SCOPED_TRACE(n);
    Store store;
    // The second text claims n characters but has one, so the record cannot be followed past it:
    // the first subject survives and the later one is lost.
    store.records.push_back(
        Mail({pfc::Subject("kept"), pfc::Text(5, 7, "x", 0, n), pfc::Text(5, 10, "lost")}));
    ConversionResult r = ConvertInMemory(store.Build());
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.console.find(Format(kInvalidValueLength, static_cast<int>(n), "070005")),
              std::string::npos)
        << r.console;
    EXPECT_EQ(Written(r), std::vector<std::string>{"kept"});
  }

  for (std::int32_t count : {-5, 2147483647}) {
    SCOPED_TRACE(count);
    Store store;
    // Replaces just the count stored in the table; the table and its one mail stay as they are.
    store.itemCount = count;
    store.records.push_back(Mail({pfc::Subject("s")}));
    ConversionResult r = ConvertInMemory(store.Build());
    // Entries the file does not hold are no records; those it holds past
    // the table are the bytes of records, which are no offsets.
    EXPECT_EQ(r.status, count < 0 ? 0 : 3);
    EXPECT_NE(r.console.find(Format(kMainTocSize, static_cast<int>(count))), std::string::npos);
    // With -5 no entry is visited, so the mail is not found and nothing counts as damaged. With
    // 2147483647 the walk still reaches the mail before it runs out of entries.
    EXPECT_EQ(Written(r).size(), count < 0 ? 0u : 1u);
    // The statistics must come in both cases, which shows that a huge count does not keep the run
    // from ending.
    EXPECT_NE(r.console.find(MessageStart(kMailCounts)), std::string::npos);
  }
}

// A value that runs past the end of its chunk (inside the file) leaves the
// rest of the record unread: the store counts as damaged.
TEST(RunConversion, AValuePastItsChunkIsDamage) {
  Store store;
  Record mail = Mail({pfc::Subject("a subject longer than its chunk")});
  // The chunk is declared 22 bytes long while the subject alone has 31 characters, so the value
  // must cross the chunk's end. The bytes themselves are all in the file.
  mail.chunks[0].length = 12 + 10;
  store.records.push_back(mail);
  store.records.push_back(Mail({pfc::Subject("whole")}));
  const ConversionResult r = ConvertInMemory(store.Build());
  EXPECT_EQ(r.status, 3);
  // The second mail is intact, so exactly one record may be counted.
  EXPECT_NE(r.errors.find("; 1 record damaged\n"), std::string::npos) << r.errors;
}

TEST(RunConversion, TruncatedStoreEndsTheRecordWithWhatWasRead) {
  Store store;
  store.records.push_back(Mail({pfc::Subject("kept"), pfc::To("lost@x")}));
  const std::string full = store.Build();
  const std::size_t toAt = full.find("lost@x");
  // Cuts two characters into the recipient, "lo", so the subject before it is complete and the
  // value after it is not.
  ConversionResult r = ConvertInMemory(full.substr(0, toAt + 2));
  EXPECT_EQ(r.status, 3);
  // The progress mark directly behind the message shows that the mail was still finished and
  // counted.
  EXPECT_NE(r.console.find(Format(kRecordCutShort, 2) + kProgressMark), std::string::npos)
      << r.console;
  EXPECT_EQ(Written(r), std::vector<std::string>{"kept"});
  // The cut mail still gets its line in the tag log, an empty one.
  EXPECT_EQ(r.File("box.pfc.txt"), "\r\n");

  // Cut at every byte: always a clean end with status 1 (ended early) or 3
  // (damaged), and the statistics whenever the walk began.
  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    ConversionResult c = ConvertInMemory(full.substr(0, cut));
    ASSERT_TRUE(c.status == 1 || c.status == 3) << cut;
    if (c.status == 3) {
      ASSERT_NE(c.console.find("Bytes unidentified"), std::string::npos) << cut;
    }
  }
}

// A TZ that names no zone is read as UTC: the run says so once, before
// it converts, also of several stores. Only where the C library's reading
// of TZ is known.
TEST(RunConversion, UnknownTimeZoneIsSaidOnce) {
  Store store;
  store.mailboxName = "box";
  store.records.push_back(Mail({pfc::SendTime(1105897259), pfc::Subject("s")}));
  const std::string bytes = store.Build();
  struct Case {
    const char* tz;
    std::vector<std::string> arguments;
    bool warned;
  };
#if defined(__linux__) || defined(_WIN32)
  // Whether the warning is expected at all on this platform; the rows use it instead of true, so
  // elsewhere they check that nothing is said.
  constexpr bool kTold = true;
#else
  constexpr bool kTold = false;
#endif
  // The warning belongs to converting: "--version" does not give it, but a store that turns out to
  // be missing does, as the warning comes before any store is opened. Three stores in one run
  // still give one warning. A rule such as the CET one names its zone completely and is no reason
  // to warn.
  const std::vector<Case> cases = {
      {"Nowhere/Fake", {"box.pfc"}, kTold},
      {"Nowhere/Fake", {"--version"}, false},
      {"Nowhere/Fake", {"missing.pfc"}, kTold},
      {"Nowhere/Fake", {"box.pfc", "missing.pfc", "box.pfc"}, kTold},
      {"UTC0", {"box.pfc"}, false},
      {"CET-1CEST,M3.5.0,M10.5.0/3", {"box.pfc"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + c.arguments.front());
    // Must come before the run, which reads the zone when it starts.
    SetTimeZone(c.tz);
    MemoryFileSystem files;
    files.files["box.pfc"] = bytes;
    const ConversionResult r = RunInMemory(c.arguments, std::move(files));
    const std::string warning = Format(kUnknownTimeZone, c.tz);
    // The warning has to be the very beginning of the errors, ahead of anything said about a
    // store.
    EXPECT_EQ(r.errors.find(warning) == 0, c.warned) << r.errors;
    // Searching from position 1 skips a warning at the start and finds any second one. For the
    // rows without a warning, the two checks together rule it out everywhere.
    EXPECT_EQ(r.errors.find(warning, 1), std::string::npos) << r.errors;
  }
  // Leaves a known zone behind, since the last row set the CET rule and later tests may share the
  // process.
  SetTimeZone("UTC0");
}

}  // namespace
}  // namespace filcabex
