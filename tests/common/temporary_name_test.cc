// The temporary names of output files and who they belong to: a run
// removes only the leftovers of its own host whose process is gone (or was
// this very process in an earlier run), never its own files nor those of a
// run that may still write them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/output_file.h"

namespace filcabex {
namespace {

const TemporaryOwner kSelf{"box.4026531836", 100, "0123456789abcdef"};

TEST(TemporaryNames, NameTheirWriter) {
  struct Case {
    std::string name;
    bool temporary;
    TemporaryOwner owner;  // when temporary
  };
  const Case cases[] = {
      {TemporaryName(kSelf, 7), true, kSelf},
      {".filcabex-a_b.c-1-ffffffffffffffff-1.part", true, {"a_b.c", 1, "ffffffffffffffff"}},
      // The form older versions wrote: no host, no token.
      {".filcabex-4242-17.part", true, {"", 4242, ""}},
      {".filcabex-x-1.part", false, {}},
      {".filcabex-box-1-0123456789abcde-1.part", false, {}},    // a token too short
      {".filcabex-box-1-0123456789ABCDEF-1.part", false, {}},   // not the digits written
      {".filcabex-b-x-1-0123456789abcdef-1.part", false, {}},   // a host with a dash
      {".filcabex--1-0123456789abcdef-1.part", false, {}},      // no host
      {".filcabex-box-1-0123456789abcdef-.part", false, {}},    // no number
      {".filcabex-box-1-0123456789abcdef-1.part.eml", false, {}},
      {"filcabex-box-1-0123456789abcdef-1.part", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryOwner owner;
    ASSERT_EQ(IsTemporaryName(c.name, &owner), c.temporary);
    if (!c.temporary) continue;
    EXPECT_EQ(owner.host, c.owner.host);
    EXPECT_EQ(owner.processId, c.owner.processId);
    EXPECT_EQ(owner.token, c.owner.token);
  }
}

TEST(TemporaryNames, HostNamesFitTheName) {
  EXPECT_EQ(TemporaryHost("mail-server.example.org"), "mail_server.example.org");
  EXPECT_EQ(TemporaryHost(""), "host");
  EXPECT_EQ(TemporaryHost(std::string(100, 'a')), std::string(64, 'a'));
  EXPECT_EQ(TemporaryHost("h\xC3\xA4st/1"), "h__st_1");
  // A name made of any host is read back as that host's.
  TemporaryOwner owner;
  ASSERT_TRUE(IsTemporaryName(TemporaryName({TemporaryHost("a-b c"), 3, kSelf.token}, 1), &owner));
  EXPECT_EQ(owner.host, "a_b_c");
}

TEST(TemporaryNames, OnlyLeftoversOfThisHostWhoseProcessIsGoneAreRemoved) {
  const std::set<std::uint64_t> running{300};
  const auto runs = [&](std::uint64_t id) { return running.count(id) != 0; };
  struct Case {
    const char* what;
    TemporaryOwner found;
    Leftover judged;
  };
  const Case cases[] = {
      {"this run's own file", kSelf, Leftover::kOwn},
      {"an earlier run of this process id", {kSelf.host, 100, "fedcba9876543210"}, Leftover::kRemove},
      {"a process that is gone", {kSelf.host, 200, "fedcba9876543210"}, Leftover::kRemove},
      {"a process that runs", {kSelf.host, 300, "fedcba9876543210"}, Leftover::kOtherRun},
      {"another host, a process id that is gone here", {"other", 200, "fedcba9876543210"}, Leftover::kOtherRun},
      {"another host, this process id and token", {"other", 100, kSelf.token}, Leftover::kOtherRun},
      {"another PID namespace of this machine", {"box.4026532000", 100, "fedcba9876543210"}, Leftover::kOtherRun},
      {"the older form, a process that is gone", {"", 200, ""}, Leftover::kRemove},
      {"the older form, this process id", {"", 100, ""}, Leftover::kRemove},
      {"the older form, a process that runs", {"", 300, ""}, Leftover::kOtherRun},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(JudgeLeftover(c.found, kSelf, runs), c.judged);
  }
}

}  // namespace
}  // namespace filcabex
