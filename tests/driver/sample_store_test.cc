#include "support/sample_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/run_in_memory.h"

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
  EXPECT_NE(r.console.find("MainTOC: 6 mails, 1 non-mails\n"), std::string::npos) << r.console;
  EXPECT_NE(r.console.find("0 Bytes unused\n0 Bytes unidentified\n"), std::string::npos);
}

}  // namespace
}  // namespace filcabex
