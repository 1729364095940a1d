#include "driver/ordered_console.h"

#include <gtest/gtest.h>

#include "common/byte_io.h"

namespace filcabex {
namespace {

// The console alone: text behind a place held waits for the place, which
// is filled in order; Close passes on whatever still waits.
TEST(OrderedConsole, TextWaitsBehindThePlacesHeld) {
  StringSink console;
  OrderedConsole ordered(console);
  ordered.Write("a");
  ordered.HoldPlace();
  ordered.Write("b");
  ordered.HoldPlace();
  ordered.Write("c");
  EXPECT_EQ(console.Text(), "a");
  ordered.FillOldestPlace("1");
  EXPECT_EQ(console.Text(), "a1b");
  ordered.HoldPlace();
  ordered.Write("d");
  EXPECT_TRUE(ordered.Close().Ok());
  EXPECT_EQ(console.Text(), "a1bcd");
}

}  // namespace
}  // namespace filcabex
