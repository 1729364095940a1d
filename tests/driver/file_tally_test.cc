/*
 * Replays short sequences of events against a FileTally and compares the resulting counts with the
 * expected ones. Each table row holds callbacks that the loop at the end applies in order before
 * it reads Counts(). A file of its own counts as soon as it is reported, while messages put into
 * an mbox file are held under its name until MailboxClosed gives that file's outcome or
 * MailboxesDropped discards them.
 */
#include "driver/file_tally.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

namespace filcabex {

// Lets a failed EXPECT_EQ show the counts by name. It stands outside the unnamed namespace so that
// gtest finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const FileCounts& c) {
  return out << "written " << c.written << ", other name " << c.otherName << ", already there " << c.alreadyThere
             << " (under other names " << c.underOtherNames << "), not written " << c.notWritten << ", taken back "
             << c.takenBack << ", recovered " << c.recovered;
}

namespace {

using Placement = OutputFile::Placement;
using Event = std::function<void(FileTally&)>;

// Two messages, one of a recovered mail, into mbox file "In".
void TwoIntoIn(FileTally& t) {
  // The outcome is not known until the mbox file closes, so both go in with kNone.
  t.WrittenIntoMailbox("In", Placement::kNone, false);
  t.WrittenIntoMailbox("In", Placement::kNone, true);
}

TEST(FileTally, CountsEveryOutcomeOnce) {
  struct Case {
    const char* what;
    std::vector<Event> events;
    // Counts a row leaves out keep their default, so an event that also raised another count fails
    // the row.
    FileCounts counts;
  };
  // Closing "In" with kOtherName gives otherName = 2, one for each message, but kTakenBack gives
  // takenBack = 1, one for the file. With kSame or an incomplete file the recovered mail is not
  // counted as recovered.
  const std::vector<Case> cases = {
      {"files of their own",
       {[](FileTally& t) { t.Written(Placement::kNew, false); },
        [](FileTally& t) { t.Written(Placement::kOtherName, true); },
        [](FileTally& t) { t.Written(Placement::kTakenBack, false); }},
       {.written = 3, .otherName = 1, .takenBack = 1, .recovered = 1}},
      {"mails already there and files not written",
       {[](FileTally& t) { t.AlreadyThere(false); }, [](FileTally& t) { t.AlreadyThere(true); },
        [](FileTally& t) { t.NotWritten(); }},
       {.alreadyThere = 2, .underOtherNames = 1, .notWritten = 1}},
      {"an mbox file not yet closed counts none of its messages", {TwoIntoIn}, {}},
      {"an mbox file closed complete",
       {TwoIntoIn, [](FileTally& t) { t.MailboxClosed("In", true, Placement::kNew); }},
       {.written = 2, .recovered = 1}},
      {"an mbox file not written completely",
       {TwoIntoIn, [](FileTally& t) { t.MailboxClosed("In", false, Placement::kNone); }},
       {.notWritten = 2}},
      {"an mbox file of the same bytes as the one there",
       {TwoIntoIn, [](FileTally& t) { t.MailboxClosed("In", true, Placement::kSame); }},
       {.alreadyThere = 2}},
      {"an mbox file under another name",
       {TwoIntoIn, [](FileTally& t) { t.MailboxClosed("In", true, Placement::kOtherName); }},
       {.written = 2, .otherName = 2, .recovered = 1}},
      {"an mbox file over an empty one is one file taken back",
       {TwoIntoIn, [](FileTally& t) { t.MailboxClosed("In", true, Placement::kTakenBack); }},
       {.written = 2, .takenBack = 1, .recovered = 1}},
      {"each mbox file by its own outcome",
       {TwoIntoIn, [](FileTally& t) { t.WrittenIntoMailbox("Out", Placement::kNone, false); },
        [](FileTally& t) { t.MailboxClosed("Out", false, Placement::kNone); },
        [](FileTally& t) { t.MailboxClosed("In", true, Placement::kNew); }},
       {.written = 2, .notWritten = 1, .recovered = 1}},
      {"dropped mbox files count nowhere, files of their own stay",
       {TwoIntoIn, [](FileTally& t) { t.Written(Placement::kNew, false); },
        [](FileTally& t) { t.MailboxesDropped(); }},
       {.written = 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new tally for each row keeps messages held for "In" out of the next one.
    FileTally tally;
    for (const Event& event : c.events) event(tally);
    EXPECT_EQ(tally.Counts(), c.counts);
  }
}

}  // namespace
}  // namespace filcabex
