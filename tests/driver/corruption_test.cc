// Damaged and hostile stores: the bundled sample cut short, with its
// lengths, sizes, counts and offsets replaced by extreme values, and with
// single bytes flipped. Whatever the bytes say, a run ends with status 0 or
// 1, prints its statistics whenever it completes, writes nowhere but its
// output directory and the tag log, and keeps its memory bounded by the
// file's size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_io.h"
#include "common/console_messages.h"
#include "support/address_limit.h"
#include "support/pfc_builder.h"
#include "support/run_in_memory.h"
#include "support/sample_store.h"
#include "support/temp_dir.h"
#include "support/time_zone.h"
#include "support/whole_file.h"


namespace filcabex {
namespace {

constexpr const char* kStorePath = "in/sample.pfc";

std::int32_t Int32In(const std::string& bytes, std::size_t at) {
  std::uint32_t u = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    u |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return static_cast<std::int32_t>(u);
}

void PutInt32(std::string& bytes, std::size_t at, std::int64_t value) {
  bytes.replace(at, 4, pfc::Le32(static_cast<std::int32_t>(static_cast<std::uint32_t>(value))));
}

bool MarkAt(const std::string& bytes, std::int64_t at, std::string_view mark) {
  return at >= 0 && static_cast<std::uint64_t>(at) + mark.size() <= bytes.size() &&
         bytes.compare(static_cast<std::size_t>(at), mark.size(), mark) == 0;
}

enum class FieldKind { kTocOffset, kTocSize, kTocCount, kTocEntry, kRecordSize, kChunkLength, kValueLength };

struct Field {
  std::size_t at;
  FieldKind kind;
  std::string what;  // for failure messages
};

// Every 4-byte field of a well-formed store that says where something is or
// how long it is, found by walking the store the way the format lays it
// out. The walk insists on a clean store: each chunk's items must end
// exactly at its "AOLF".
std::vector<Field> LengthFields(const std::string& s) {
  std::vector<Field> fields;
  fields.push_back({16, FieldKind::kTocOffset, "MainTOC offset"});
  const std::int32_t toc = Int32In(s, 16);
  if (!MarkAt(s, toc, std::string_view("RS\x01\0", 4)) ||
      static_cast<std::size_t>(toc) + 12 > s.size()) {
    ADD_FAILURE() << "no MainTOC at " << toc;
    return fields;
  }
  const std::size_t tocAt = static_cast<std::size_t>(toc);
  fields.push_back({tocAt + 4, FieldKind::kTocSize, "MainTOC size"});
  fields.push_back({tocAt + 8, FieldKind::kTocCount, "MainTOC count"});
  const std::int32_t count = Int32In(s, tocAt + 8);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::size_t entryAt = tocAt + 12 + 4 * static_cast<std::size_t>(i);
    if (entryAt + 4 > s.size()) break;
    fields.push_back({entryAt, FieldKind::kTocEntry, "MainTOC entry " + std::to_string(i)});
  }
  for (std::int32_t i = 1; i < count; ++i) {
    const std::int32_t offset = Int32In(s, tocAt + 12 + 4 * static_cast<std::size_t>(i));
    const std::string record = "record " + std::to_string(i);
    if (offset == 0) continue;
    if (!MarkAt(s, offset, std::string_view("RS\0\0", 4))) {
      ADD_FAILURE() << "no record at " << offset << " for item " << i;
      continue;
    }
    const std::size_t at = static_cast<std::size_t>(offset);
    fields.push_back({at + 4, FieldKind::kRecordSize, record + " size"});
    const std::int64_t dataAt = offset + 8;
    const std::int64_t dataEnd = dataAt + Int32In(s, at + 4);
    if (i == 1) continue;  // the mailbox name: no chunks
    std::int64_t chunk = dataAt;
    while (chunk < dataEnd && MarkAt(s, chunk, "AOLH")) {
      const std::size_t p = static_cast<std::size_t>(chunk);
      fields.push_back({p + 4, FieldKind::kChunkLength, record + " chunk length at " + std::to_string(p)});
      const std::int32_t length = Int32In(s, p + 4);
      const std::size_t itemsEnd = p + static_cast<std::size_t>(length) - 4;
      std::size_t q = p + 8;
      while (q < itemsEnd) {
        const unsigned char type = static_cast<unsigned char>(s[q + 2]);
        q += 3;
        switch (type) {
          case 1: q += 1; break;
          case 2: case 3: q += 2; break;
          case 4: q += 4; break;
          case 5: case 7: case 8: case 9:
            fields.push_back({q, FieldKind::kValueLength, record + " value length at " + std::to_string(q)});
            q += 4 + static_cast<std::size_t>(Int32In(s, q));
            break;
          default:
            ADD_FAILURE() << "type code " << int{type} << " at " << q - 1;
            return fields;
        }
      }
      if (q != itemsEnd || !MarkAt(s, static_cast<std::int64_t>(q), "AOLF")) {
        ADD_FAILURE() << "items of the chunk at " << p << " end at " << q;
      }
      chunk += length;
    }
  }
  return fields;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Whether every file the run opened is the tag log or lies directly in one
// output directory beside the store, and the run made no other directory.
testing::AssertionResult StaysConfined(const ConversionResult& run, const std::string& storePath) {
  const std::size_t cut = storePath.find_last_of("/\\");
  const std::string storeDir = cut == std::string::npos ? std::string() : storePath.substr(0, cut);
  const std::string prefix = storeDir.empty() ? std::string("mail_") : InDirectory(storeDir, "mail_");
  const std::string log = storePath + ".txt";
  std::string outputDir;
  for (const std::string& dir : run.files.directories) {
    if (dir == storeDir) continue;
    if (!outputDir.empty()) return testing::AssertionFailure() << "second directory " << dir;
    if (dir.compare(0, prefix.size(), prefix) != 0) {
      return testing::AssertionFailure() << "directory outside: " << dir;
    }
    for (std::size_t i = prefix.size(); i < dir.size(); ++i) {
      if (IsSeparator(dir[i])) return testing::AssertionFailure() << "nested directory " << dir;
    }
    outputDir = dir;
  }
  for (const std::string& path : run.opened) {
    if (path == log) continue;
    if (path.compare(0, prefix.size(), prefix) != 0) {
      return testing::AssertionFailure() << "file outside the output directory: " << path;
    }
    std::size_t separators = 0;
    std::size_t last = 0;
    for (std::size_t i = prefix.size(); i < path.size(); ++i) {
      if (IsSeparator(path[i])) {
        ++separators;
        last = i;
      }
    }
    const std::string name = path.substr(last + 1);
    if (separators != 1 || name.empty() || name == "." || name == "..") {
      return testing::AssertionFailure() << "file not directly in the output directory: " << path;
    }
    if (path.substr(0, last) != outputDir) {
      return testing::AssertionFailure() << path << " is not in the directory made, " << outputDir;
    }
  }
  return testing::AssertionSuccess();
}

// The messages of a run that ends before the walk (the tag log's path left
// out of the last).
const std::string_view kEarlyEnds[] = {kWrongFormat, kMainTocWrongFormat, MessageStart(kCantOpenTagLog)};

// The console lines that say a record could not be read whole.
const std::string_view kDamage[] = {kWrongRecordSignature, MessageStart(kRecordCutShort),
                                    MessageStart(kInvalidValueLength), MessageStart(kUnknownDataTag)};

// Converts one variant and checks what must hold for any input: status 0
// for a store read whole, 3 for a damaged one (said on the console, or a
// table the file ends inside, and in the summary), 1 only for an early
// end.
testing::AssertionResult ConvertsSafely(const std::string& store) {
  const ConversionResult r = ConvertInMemory(store, kStorePath);
  if (r.status != 0 && r.status != 1 && r.status != 3) {
    return testing::AssertionFailure() << "status " << r.status << "\n" << r.console;
  }
  const std::string statistics = r.Statistics();
  if (r.status != 1) {
    if (statistics.empty()) return testing::AssertionFailure() << "no statistics\n" << r.console;
    const std::string size = Format("(PFC-Size=%zu)\n", store.size());
    if (statistics.find(size) == std::string::npos) {
      return testing::AssertionFailure() << "statistics without " << size << statistics;
    }
    bool damageShown = false;
    for (const std::string_view line : kDamage) damageShown = damageShown || r.console.find(line) != std::string::npos;
    const bool damageSummed = r.errors.find(" damaged") != std::string::npos ||
                              r.errors.find(kSummaryTocCutShort) != std::string::npos;
    if (damageShown && r.status != 3) return testing::AssertionFailure() << "damage with status 0\n" << r.console;
    if ((r.status == 3) != damageSummed) {
      return testing::AssertionFailure() << "status " << r.status << " with the summary " << r.errors;
    }
  } else {
    // In memory every file can be written, so only an early end fails.
    bool early = false;
    for (const std::string_view end : kEarlyEnds) early = early || r.console.find(end) != std::string::npos;
    if (!early || !statistics.empty()) {
      return testing::AssertionFailure() << "status 1 without an early end\n" << r.console;
    }
  }
  return StaysConfined(r, kStorePath);
}

class CorruptionSweep : public testing::Test {
 protected:
  void SetUp() override { SetTimeZone("UTC0"); }
  const std::string sample_ = SampleStore();
};

TEST_F(CorruptionSweep, WalkerFindsEveryField) {
  const std::vector<Field> fields = LengthFields(sample_);
  std::map<FieldKind, int> counts;
  for (const Field& f : fields) ++counts[f.kind];
  // The sample: the mailbox name and seven records, six of them mails of
  // one chunk each, with 28 length-prefixed values between them.
  EXPECT_EQ(counts[FieldKind::kTocOffset], 1);
  EXPECT_EQ(counts[FieldKind::kTocSize], 1);
  EXPECT_EQ(counts[FieldKind::kTocCount], 1);
  EXPECT_EQ(counts[FieldKind::kTocEntry], 9);
  EXPECT_EQ(counts[FieldKind::kRecordSize], 8);
  EXPECT_EQ(counts[FieldKind::kChunkLength], 6);
  EXPECT_EQ(counts[FieldKind::kValueLength], 28);
  ASSERT_TRUE(ConvertsSafely(sample_));
}

TEST_F(CorruptionSweep, CutAtEveryOffset) {
  for (std::size_t cut = 0; cut <= sample_.size(); ++cut) {
    ASSERT_TRUE(ConvertsSafely(sample_.substr(0, cut))) << "cut at " << cut;
  }
}

TEST_F(CorruptionSweep, EveryLengthSizeCountAndOffsetField) {
  const std::int64_t values[] = {0, -1, INT32_MIN, INT32_MAX,
                                 static_cast<std::int64_t>(sample_.size()) + 1};
  for (const Field& field : LengthFields(sample_)) {
    for (const std::int64_t value : values) {
      std::string variant = sample_;
      PutInt32(variant, field.at, value);
      ASSERT_TRUE(ConvertsSafely(variant)) << field.what << " (byte " << field.at << ") = " << value;
    }
  }
}

TEST_F(CorruptionSweep, SeededByteFlips) {
  // Bytes 20 to 4131 of the header area are never interpreted: flips are
  // spent on the magic, the MainTOC offset and everything after the header.
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < sample_.size(); ++i) {
    if (i < 20 || i >= 4132) positions.push_back(i);
  }
  std::mt19937 random(20030304);
  for (int flip = 0; flip < 2000; ++flip) {
    const std::size_t at = positions[random() % positions.size()];
    const unsigned char mask = static_cast<unsigned char>(1 + random() % 255);
    std::string variant = sample_;
    variant[at] = static_cast<char>(static_cast<unsigned char>(variant[at]) ^ mask);
    ASSERT_TRUE(ConvertsSafely(variant))
        << "flip " << flip << ": byte " << at << " ^= 0x" << std::hex << int{mask};
  }
}

// The memory of a run is measured in a fresh copy of this test program
// (support/address_limit.h), told what to measure: the store file to
// convert, or kProbe.
constexpr char kProbe[] = "probe";

// This test's name, for the fresh copy to run it alone.
std::string ThisTest() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(test->test_suite_name()) + "." + test->name();
}

std::uint64_t Allowance(const std::string& store) {
  return (std::uint64_t{64} << 20) + 4 * static_cast<std::uint64_t>(store.size());
}

// The allowance has to bite, or a passing bound would prove nothing.
TEST(CorruptionSweepMemory, LimitStopsAnAllocationBeyondIt) {
  if (const char* why = AddressLimitUnsupported()) GTEST_SKIP() << why;
  if (LimitedRun()) {
    const std::uint64_t allowance = Allowance(SampleStore());
    RunUnderAddressLimit(allowance, [allowance] {
      static void* volatile block = nullptr;
      block = std::malloc(static_cast<std::size_t>(allowance + (std::uint64_t{1} << 20)));
      return block == nullptr ? 0 : 1;
    });
  }
  const FreshRun run = RunInFreshProcess(ThisTest(), kProbe);
  if (run.CannotMeasure()) GTEST_SKIP() << run.Describe();
  const std::optional<int> code = run.MeasuredCode();
  ASSERT_TRUE(code) << run.Describe();
  EXPECT_EQ(*code, 0) << "an allocation past the limit succeeded";
}

struct Hostile {
  std::string what;
  std::string store;
};

std::vector<Hostile> HostileStores() {
  using namespace pfc;
  std::vector<Hostile> stores;
  const std::string sample = SampleStore();
  for (const Field& field : LengthFields(sample)) {
    for (const std::int64_t value :
         {std::int64_t{INT32_MAX}, static_cast<std::int64_t>(sample.size()) + 1}) {
      std::string variant = sample;
      PutInt32(variant, field.at, value);
      stores.push_back({field.what + " = " + std::to_string(value), variant});
    }
  }

  const std::string dot(
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
      "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02"
      "D\x01\x00;",
      43);
  const std::string image = "<BINARY><DATA ID=\"dot1\" SIZE=\"43\">" + dot + "</DATA></BINARY>";
  auto html = [](std::string_view attributes) {
    return "<HTML><BODY>x<IMG SRC=\"dot.gif\" ID=\"dot1\" " + std::string(attributes) +
           " WIDTH=1>y</BODY></HTML>";
  };
  auto one = [](std::vector<Item> items) {
    Store store;
    store.mailboxName = "box";
    store.records.push_back(Mail(std::move(items)));
    return store.Build();
  };

  stores.push_back({"MainTOC count 2147483647 and size 2147483647", [] {
                      Store store;
                      store.itemCount = INT32_MAX;
                      store.tocSize = INT32_MAX;
                      store.records.push_back(Mail({Subject("s")}));
                      return store.Build();
                    }()});
  stores.push_back({"value length 2147483647",
                    one({Subject("kept"), Text(7, 13, "body", 0, INT32_MAX)})});
  stores.push_back({"DATASIZE 2147483647 for a 43-byte image",
                    one({SendTime(1046870643), BodyKind(0), Body(html("DATASIZE=\"2147483647\"")),
                         Body(image)})});
  stores.push_back({"DATASIZE 99999999999999999999 for a 43-byte image",
                    one({SendTime(1046870643), BodyKind(0),
                         Body(html("DATASIZE=\"99999999999999999999\"")), Body(image)})});
  stores.push_back({"SIZE 2000000000 for a block of three bytes",
                    one({Subject("s"), BodyKind(0),
                         Body("<BINARY><DATA ID=\"a\" SIZE=\"2000000000\">xyz</DATA></BINARY>")})});
  {
    // Written twice: as its own file and embedded in the forwarding mail.
    Store store;
    store.records.push_back(Mail({MailId(7), SendTime(1046870643), BodyKind(0),
                                  Body(html("DATASIZE=\"2147483647\"")), Body(image)}));
    store.records.push_back(Mail({ForwardedId(7), SendTime(1046870644), Subject("Fwd")}));
    stores.push_back({"forwarded mail with DATASIZE 2147483647", store.Build()});
  }
  {
    // Many references to one image, each claiming the most.
    std::string body = "<HTML>";
    for (int i = 0; i < 2000; ++i) body += "<IMG SRC=\"dot.gif\" ID=\"dot1\" DATASIZE=\"2147483647\">";
    stores.push_back({"2000 references with DATASIZE 2147483647",
                      one({BodyKind(0), Body(body + "</HTML>"), Body(image)})});
  }
  {
    // A store of honest size: the bound scales with it.
    std::string text;
    for (int i = 0; i < 1 << 16; ++i) text += "line of text\x7F=\xE4\r\n";
    stores.push_back({"a plain body of 1.1 MiB", one({SendTime(1046870643), BodyKind(0), Body(text)})});
    stores.push_back({"an HTML body of 1.1 MiB",
                      one({SendTime(1046870643), BodyKind(0), Body("<HTML>" + text + "</HTML>")})});
  }
  return stores;
}

TEST(CorruptionSweepMemory, PeakStaysBelowTheBound) {
  if (const char* why = AddressLimitUnsupported()) GTEST_SKIP() << why;
  SetTimeZone("UTC0");
  if (const std::optional<std::string> storeFile = LimitedRun()) {
    const std::optional<std::string> read = TryReadWholeFile(*storeFile);
    if (!read) EndLimitedRunWithoutInput();
    const std::string store = *read;
    // On one thread: the address space of further threads (their stacks
    // and heaps) is reserved, not used, and would count here.
    RunUnderAddressLimit(Allowance(store),
                         [&store] { return ConvertInMemory(store, kStorePath, {}, {"-j", "1"}).status; });
  }
  TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::string storeFile = (temp.Path() / "hostile.pfc").string();
  for (const Hostile& hostile : HostileStores()) {
    WriteWholeFile(storeFile, hostile.store);
    const FreshRun run = RunInFreshProcess(ThisTest(), storeFile);
    if (run.CannotMeasure()) GTEST_SKIP() << run.Describe();
    const std::optional<int> code = run.MeasuredCode();
    ASSERT_TRUE(code && (*code == 0 || *code == 1 || *code == 3)) << hostile.what << ": " << run.Describe();
  }
}

}  // namespace
}  // namespace filcabex
