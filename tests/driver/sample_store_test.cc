/*
 * Pins the sample store from two sides: its generated bytes must equal the checked-in copy, and
 * converting it in memory must give fixed counts and exact mail text. The conversion tests use the
 * generator directly, so a stale copy on disk fails only the first test. Tests that compare dates
 * set the time zone before converting, because file names and Date headers carry local time.
 */
#include "support/sample_store.h"

#include <gtest/gtest.h>


#include "common/byte_io.h"
#include "common/console_messages.h"
#include "support/run_in_memory.h"
#include "support/time_zone.h"
#include "support/whole_file.h"

namespace filcabex {
namespace {

TEST(SampleStore, BundledFileIsUpToDate) {
  const std::optional<std::string> bytes = TryReadWholeFile(FILCABEX_SOURCE_DIR "/examples/sample.pfc");
  ASSERT_TRUE(bytes) << "examples/sample.pfc is missing; run make_sample_store";
  // Compared inside EXPECT_TRUE so that a mismatch prints the hint instead of both binary stores.
  EXPECT_TRUE(*bytes == SampleStore())
      << "examples/sample.pfc differs from the generator; run make_sample_store";
}

TEST(SampleStore, ConvertsCleanly) {
  ConversionResult r = ConvertInMemory(SampleStore(), "sample.pfc");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.console.find(Format(kMailCounts, 6, 1)), std::string::npos) << r.console;
  // Searched for as one string, so the two zero counts must follow each other directly in this
  // order.
  EXPECT_NE(r.console.find(Format(kBytesUnused, 0LL) + Format(kBytesUnidentified, 0LL)), std::string::npos);
}

TEST(SampleStore, FirstMailAsReadersNeedIt) {
  SetTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
  ConversionResult r = ConvertInMemory(SampleStore(), "sample.pfc");
  // The subject is split inside "ein"; readers drop the fold between two encoded words, which
  // joins it again. The body literal is broken after \xDF because the "e" would otherwise be read
  // as another hex digit.
  EXPECT_EQ(r.File(NativePath("mail_Anna Example/In_030304_142403.eml")),
            "From: =?iso-8859-1?Q?J=F6rg_M=FCller?= <joerg@example.org>\r\n"
            "To: anna@example.org,\r\n\tBob Brown <bob@example.org>\r\n"
            "Cc: \"Clara (Office, 2nd floor)\" <clara@example.org>\r\n"
            "Subject: =?windows-1252?Q?Gr=FC=DFe_aus_K=F6ln_=96_=84Kaffee_f=FCr_2_=80=93_und_ei?=\r\n"
            "\t=?windows-1252?Q?n_Gru=DF_an_alle?=\r\n"
            "Date: Tue, 04 Mar 2003 14:24:03 +0100\r\n"
            "Message-ID: <c2ebdeebd6e2c5725451c2620117a877@filcabex.invalid>\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=windows-1252\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
            "Hallo Anna,\r\n\r\nViele Gr\xFC\xDF" "e aus K\xF6ln!\r\nDer Kaffee kostet 2 \x80.\r\nJ\xF6rg\r\n");
}

TEST(SampleStore, AttachmentNoteNamesTheFileInBothForms) {
  SetTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
  ConversionResult r = ConvertInMemory(SampleStore(), "sample.pfc");
  const std::string report = r.File(NativePath("mail_Anna Example/Out_030307_022000.eml"));
  const std::string b = "----=_NextPart_3e67f3c0@filcabex.invalid_mixed";
  EXPECT_TRUE(report.starts_with("From: anna@example.org\r\nTo: bob@example.org\r\nSubject: The report\r\n"
                                 "Date: Fri, 07 Mar 2003 02:20:00 +0100\r\n"
                                 "Message-ID: <0da4b7a0cb0b71640fcfd82f642cf90e@filcabex.invalid>\r\n"))
      << report;
  // The encoded word writes spaces as underscores and dots as =2E, while the percent form keeps
  // dots. Both names gain .txt; the note's body keeps the original path.
  EXPECT_TRUE(report.ends_with(
      "\r\n--" + b + "\r\nContent-Type: text/plain; charset=ISO-8859-1;\r\n"
      "\tname=\"=?iso-8859-1?Q?Bericht_M=E4rz_2003=2Edoc=2Etxt?=\"\r\n"
      "Content-Transfer-Encoding: 8bit\r\nContent-Disposition: attachment;\r\n"
      "\tfilename*=iso-8859-1''Bericht%20M%E4rz%202003.doc.txt\r\n\r\n"
      "was saved to \"C:\\Download\\Bericht M\xE4rz 2003.doc\"\r\n\r\n--" + b + "--\r\n"))
      << report;
}

}  // namespace
}  // namespace filcabex
