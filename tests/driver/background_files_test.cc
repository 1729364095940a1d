// Message files whose opening and closing are known only later give the
// same files, console text and exit status as files that open and close at
// once, whichever of them fail.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>

#include "common/byte_io.h"
#include "common/file_system.h"
#include "driver/conversion_run.h"
#include "support/deferred_file_system.h"
#include "support/pfc_builder.h"
#include "support/sample_store.h"
#include "support/time_zone.h"

namespace filcabex {
namespace {

using namespace pfc;

constexpr const char* kStorePath = "in/box.pfc";
constexpr std::int32_t kTime = 1105897259;

// Kept mails forwarding each other (a chain, one mail forwarded three
// times), mails of one name, and pictures whose writing prints to the
// console: one with a wrong declared size (at every writing), one whose
// reference leaves the size out (at the first writing only, so that the
// console shows which writing of the mail came first).
std::string ForwardingStore() {
  Store store;
  store.mailboxName = "Box";
  const std::string picture =
      "<BINARY><DATA ID=\"p\" SIZE=\"4\">\x01\x02\x03\x04</DATA></BINARY>";
  const std::string html = "<HTML>See<BR><IMG SRC=\"p.gif\" ID=\"p\" DATASIZE=\"9\">\r\nline\x7Fmore</HTML>";
  auto mail = [&](std::int32_t time, std::vector<Item> items) {
    items.insert(items.begin(), {Int32(19, 0), SendTime(time), From("a@example.org")});
    store.records.push_back(Mail(std::move(items)));
  };
  mail(kTime, {MailId(1), Subject("original"), BodyKind(0), Body(html), Body(picture)});
  mail(kTime, {Subject("same second"), Body("plain\x7F")});
  mail(kTime + 1, {MailId(2), ForwardedId(1), Subject("first forward"), Body("fwd\x7F")});
  mail(kTime + 1, {ForwardedId(1), Subject("second forward, same second")});
  mail(kTime + 2, {ForwardedId(2), Subject("forward of a forward")});
  mail(kTime, {Subject("third of the first second"), BodyKind(0), Body(html), Body(picture)});
  mail(kTime + 3, {ForwardedId(1), Subject("third forward")});
  mail(kTime + 3, {ForwardedId(77), Subject("lost")});
  mail(kTime + 4, {MailId(3), Subject("size left out"), BodyKind(0),
                   Body("<HTML>a\r\nb<IMG SRC=\"p.gif\" ID=\"p\"></HTML>"), Body(picture)});
  mail(kTime + 5, {ForwardedId(3), Subject("forwards it")});
  mail(kTime + 5, {MailId(4), ForwardedId(3), Subject("forwards it too")});
  mail(kTime + 6, {ForwardedId(4), Subject("forwards the forward")});
  return store.Build();
}

struct Outcome {
  int status = -1;
  std::string console;
  std::map<std::string, std::string> files;
  std::vector<std::string> opened;
};

Outcome Convert(const std::string& store, const std::set<std::string>& unwritable,
            std::optional<std::size_t> writeLimit, bool deferred) {
  MemoryFileSystem memory;
  memory.files[kStorePath] = store;
  memory.directories.insert("in");
  memory.unwritable = unwritable;
  memory.writeLimit = writeLimit;
  DeferredFileSystem late(memory);
  StringSink console;
  Outcome run;
  run.status = RunConversion({kStorePath}, deferred ? static_cast<FileSystem&>(late) : memory, console);
  run.console = console.Take();
  run.files = memory.files;
  run.opened = memory.opened;
  return run;
}

void ExpectSameRuns(const std::string& store, const std::set<std::string>& unwritable,
                    std::optional<std::size_t> writeLimit, const std::string& label) {
  const Outcome now = Convert(store, unwritable, writeLimit, false);
  const Outcome late = Convert(store, unwritable, writeLimit, true);
  EXPECT_EQ(late.status, now.status) << label;
  EXPECT_EQ(late.console, now.console) << label;
  EXPECT_EQ(late.opened, now.opened) << label;
  EXPECT_TRUE(late.files == now.files) << label;
}

TEST(BackgroundFiles, LateOutcomesGiveWhatOutcomesAtOnceGive) {
  SetTimeZone("UTC0");
  for (const std::string& store : {ForwardingStore(), SampleStore()}) {
    const Outcome clean = Convert(store, {}, std::nullopt, false);
    ASSERT_EQ(clean.status, 0) << clean.console;
    ExpectSameRuns(store, {}, std::nullopt, "clean");
    ExpectSameRuns(store, {}, 700, "every file cut short");
    std::set<std::string> all;
    for (const std::string& path : clean.opened) {
      if (path.ends_with(".txt")) continue;
      all.insert(path);
      // One file, then every file up to it, cannot be opened.
      ExpectSameRuns(store, {path}, std::nullopt, "unwritable " + path);
      ExpectSameRuns(store, all, std::nullopt, "unwritable up to " + path);
      ExpectSameRuns(store, {path}, 700, "unwritable " + path + ", the rest cut short");
    }
  }
}

}  // namespace
}  // namespace filcabex
