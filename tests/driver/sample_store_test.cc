#include "support/sample_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/byte_io.h"
#include "common/console_messages.h"
#include "support/run_in_memory.h"
#include "support/time_zone.h"

namespace filcabex {
namespace {

TEST(SampleStore, BundledFileIsUpToDate) {
  std::ifstream in(FILCABEX_SOURCE_DIR "/examples/sample.pfc", std::ios::binary);
  ASSERT_TRUE(in) << "examples/sample.pfc is missing; run make_sample_store";
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_TRUE(bytes.str() == SampleStore())
      << "examples/sample.pfc differs from the generator; run make_sample_store";
}

TEST(SampleStore, ConvertsCleanly) {
  ConversionResult r = ConvertInMemory(SampleStore(), "sample.pfc");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.records.size(), 6u);
  EXPECT_NE(r.console.find(Format(kMailCounts, 6, 1)), std::string::npos) << r.console;
  EXPECT_NE(r.console.find(Format(kBytesUnused, 0LL) + Format(kBytesUnidentified, 0LL)), std::string::npos);
}

TEST(SampleStore, FirstMailAsReadersNeedIt) {
  SetTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
  ConversionResult r = ConvertInMemory(SampleStore(), "sample.pfc");
  EXPECT_EQ(r.File(NativePath("mail_Anna Example/In_030304_142403.eml")),
            "From: =?iso-8859-1?Q?J=F6rg_M=FCller?= <joerg@example.org>\r\n"
            "To: anna@example.org,\r\n\tBob Brown <bob@example.org>\r\n"
            "Cc: Clara (Office, 2nd floor) <clara@example.org>\r\n"
            "Subject: =?iso-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=\r\n"
            "Date: Tue, 04 Mar 2003 14:24:03 +0100\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
            "Hallo Anna,\r\n\r\nViele Gr\xFC\xDF" "e aus K\xF6ln!\r\nJ\xF6rg\r\n");
}

}  // namespace
}  // namespace filcabex
