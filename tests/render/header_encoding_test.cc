/*
 * Checks, byte for byte, how raw 8-bit text becomes mail header values, address lines and
 * attachment name parameters. Most tests are tables: each row holds an input and the exact output
 * expected, and a loop runs the encoder on every row under a trace that carries the row's label or
 * input. Small wrappers hand the encoder a string that already has content, which shows whether it
 * replaces that content. The last test needs no table: it builds random values, encodes them,
 * decodes the result and compares it with the input. The tests share only constants and helpers,
 * so they can run in any order.
 */
#include "render/header_encoding.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/transfer_decoding.h"

namespace filcabex {
namespace {

// Builds expected text from pieces longer than one character, such as the escape "=E9", which the
// fill constructor of std::string cannot repeat. Zero times gives an empty string.
std::string Repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

std::string Encoded(std::string_view value) {
  // The leftover text must vanish: the row with an empty value expects an empty result, which an
  // encoder that appended to its output would not give.
  std::string out = "left over from an earlier value";
  EncodeHeaderValue(value, out);
  return out;
}

// Value and expected are std::string, not C strings, so that a row can hold a zero byte by giving
// its length, as in std::string("ab\0\xE9", 4). The encoder then receives all four bytes and has
// to stop at the zero itself.
struct Case {
  const char* name;
  std::string value;
  std::string expected;
};

// An entry stays literal while it is printable, and becomes encoded words as a whole once it holds
// an 8-bit or control byte, so "abc" in front of \xE9 moves into the word too. A run of CR, LF and
// TAB, however long or mixed, is one separator and gives one join. Runs at either end also give a
// join, so "\nx\n" has one on each side of the x.
TEST(HeaderEncoding, EncodesEntriesAndJoinsThem) {
  // A hex escape takes in every hex digit after it, so \xE9 followed by "def" must be written as
  // two literals. In the row of thirteen specials, \xE9 and the specials are escaped to 3 + 39
  // characters; the blank as "_" and fifteen literal characters bring that to 58, the most one
  // word holds here, so the text from "^" on starts a second word.
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"plain", "Hello World", "Hello World"},
      {"address list", "J\xF6rg M\xFCller\nAnna Schmidt",
       "=?iso-8859-1?Q?J=F6rg_M=FCller?=,\r\n\tAnna Schmidt"},
      {"underscore and question mark in a word", "Qu\xE9_pasa?", "=?iso-8859-1?Q?Qu=E9=5Fpasa=3F?="},
      {"comma and parentheses in a word", "M\xFCller, Hans (B\xFCro)",
       "=?iso-8859-1?Q?M=FCller=2C_Hans_=28B=FCro=29?="},
      {"mixed run is one separator", "a\r\n\tb", "a,\r\n\tb"},
      {"long mixed run", "a\r\n\t\r\nb", "a,\r\n\tb"},
      {"TAB separates", "a\tb", "a,\r\n\tb"},
      {"separators at both ends", "\nx\n", ",\r\n\tx,\r\n\t"},
      {"separator only", "\r", ",\r\n\t"},
      {"printable specials stay literal", "say \"hi\"? a=b_c (x) <y>", "say \"hi\"? a=b_c (x) <y>"},
      {"equals and question mark apart", "a= ?\xE9", "=?iso-8859-1?Q?a=3D_=3F=E9?="},
      {"control byte", "x\x01y", "=?iso-8859-1?Q?x=01y?="},
      {"DEL", "\x7F", "=?iso-8859-1?Q?=7F?="},
      {"highest bytes", "\xA0\xFF", "=?iso-8859-1?Q?=A0=FF?="},
      {"literal start is rewritten", "abc\xE9"
                                     "def",
       "=?iso-8859-1?Q?abc=E9def?="},
      {"only the entries that need it", "plain\nJ\xF6rg\nalso plain",
       "plain,\r\n\t=?iso-8859-1?Q?J=F6rg?=,\r\n\talso plain"},
      {"exactly thirteen specials", "\xE9\"(),<=>?[]_{} !#$%&'*+-./:;@\\^`|~09AZaz",
       "=?iso-8859-1?Q?=E9=22=28=29=2C=3C=3D=3E=3F=5B=5D=5F=7B=7D_!#$%&'*+-./:;@\\?=\r\n\t"
       "=?iso-8859-1?Q?^`|~09AZaz?="},
      {"zero ends the value", std::string("ab\0\xE9", 4), "ab"},
      {"no marker past the zero", std::string("a=\0?\xE9", 5), "a="},
  };
  for (const Case& c : cases) {
    // The trace puts the row's label into a failure message. EXPECT_EQ does not stop the loop, so
    // one wrong row does not hide the others.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encoded(c.value), c.expected);
  }
}

// A value that holds "=?" is kept as it stands, even its TABs, as long as it has no 8-bit or
// control byte. A run with a CR or LF still becomes a join: its TAB makes "Bcc: a@b" a
// continuation of the same header line instead of a header of its own. One 8-bit byte ends this
// treatment for the whole value, which is why the TAB before the last "b" separates in the row
// "only the 8-bit entry is encoded" but stays in "=?a?=\tb".
TEST(HeaderEncoding, PassesEncodedValuesButBreaksNoHeaderLine) {
  const std::vector<Case> cases = {
      {"already encoded", "Re: =?iso-8859-1?Q?Gr=FC=DFe?=", "Re: =?iso-8859-1?Q?Gr=FC=DFe?="},
      {"8-bit bytes beside a word are encoded", "=?x?= M\xFCller (B\xFCro)",
       "=?iso-8859-1?Q?=3D=3Fx=3F=3D_M=FCller_=28B=FCro=29?="},
      {"only the 8-bit entry is encoded", "=?x?= a\nM\xFCller\tb", "=?x?= a,\r\n\t=?iso-8859-1?Q?M=FCller?=,\r\n\tb"},
      {"control byte beside a word", "=?x?=\x01", "=?iso-8859-1?Q?=3D=3Fx=3F=3D=01?="},
      {"LF cannot inject a header", "=?x?=\nBcc: a@b", "=?x?=,\r\n\tBcc: a@b"},
      {"TAB run stays", "=?a?=\tb", "=?a?=\tb"},
      {"two TABs stay", "=?a?=\t\tb", "=?a?=\t\tb"},
      {"run holding a CR", "=?a?=\t\t\r\tb", "=?a?=,\r\n\tb"},
      {"break at both ends", "\r\n=?a?=\n", ",\r\n\t=?a?=,\r\n\t"},
      {"marker late in the value", "Muller\r\nx=?", "Muller,\r\n\tx=?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encoded(c.value), c.expected);
  }
}

std::string EncodedAddresses(std::string_view value) {
  // Filled beforehand for the same reason as in Encoded: a result that still held this text would
  // fail the comparison.
  std::string out = "left over from an earlier value";
  EncodeAddressList(value, out);
  return out;
}

TEST(HeaderEncoding, AddressEntriesKeepTheirAddressOutsideTheWord) {
  const std::vector<Case> cases = {
      {"name and address", "J\xF6rg M\xFCller <joerg@example.org>",
       "=?iso-8859-1?Q?J=F6rg_M=FCller?= <joerg@example.org>"},
      {"quoted name with a comma", "\"M\xFCller, J\xF6rg\" <j@x.de>", "=?iso-8859-1?Q?M=FCller=2C_J=F6rg?= <j@x.de>"},
      {"phrase-safe escapes, blanks at the end", "Dr. J\xF6rg (B\xFCro) <j@x.de>  ",
       "=?iso-8859-1?Q?Dr=2E_J=F6rg_=28B=FCro=29?= <j@x.de>"},
      {"letters, digits and !*+-/ stand for themselves", "\xE9 aZ09!*+-/'#$%&.:;=?@^`{|}~_ <a@b>",
       "=?iso-8859-1?Q?=E9_aZ09!*+-/=27=23=24=25=26=2E=3A=3B=3D=3F=40=5E=60=7B=7C?=\r\n\t"
       "=?iso-8859-1?Q?=7D=7E=5F?= <a@b>"},
      {"last angle bracket counts", "a<b \xE9 <c@d>", "=?iso-8859-1?Q?a=3Cb_=E9?= <c@d>"},
      {"no angle address", "J\xF6rg", "=?iso-8859-1?Q?J=F6rg?="},
      {"8-bit address", "<j\xF6rg@x.de>", "=?iso-8859-1?Q?=3Cj=F6rg@x.de=3E?="},
      {"8-bit byte inside the brackets", "J\xF6rg <j\xF6@x>", "=?iso-8859-1?Q?J=F6rg_=3Cj=F6@x=3E?="},
      {"text after the address", "J\xF6rg <j@x> x", "=?iso-8859-1?Q?J=F6rg_=3Cj@x=3E_x?="},
      {"no opening bracket", "J\xF6rg j@x>", "=?iso-8859-1?Q?J=F6rg_j@x=3E?="},
      {"quoted pairs lose their backslash", "\"Zo\xEB \\\"Z\\\" \\\\ S\" <z@x>",
       "=?iso-8859-1?Q?Zo=EB_=22Z=22_=5C_S?= <z@x>"},
      {"a lone quote stays", "\"J\xF6rg <j@x>", "=?iso-8859-1?Q?=22J=F6rg?= <j@x>"},
      {"literal entries unchanged", "Anna <a@x>\n\"B, C\" <b@x>", "Anna <a@x>,\r\n\t\"B, C\" <b@x>"},
      {"several entries", "J\xF6rg <j@x>\nAnna <a@x>\n\xC5sa <s@x>",
       "=?iso-8859-1?Q?J=F6rg?= <j@x>,\r\n\tAnna <a@x>,\r\n\t=?iso-8859-1?Q?=C5sa?= <s@x>"},
      {"encoded already", "=?utf-8?Q?J=C3=B6rg?= <j@x>", "=?utf-8?Q?J=C3=B6rg?= <j@x>"},
      {"word beside 8-bit bytes", "=?x?= J\xF6rg <j@x>", "=?iso-8859-1?Q?=3D=3Fx=3F=3D_J=F6rg?= <j@x>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodedAddresses(c.value), c.expected);
  }
  // Outside address lines an angle bracket is text like any other.
  EXPECT_EQ(Encoded("J\xF6rg <j@x>"), "=?iso-8859-1?Q?J=F6rg_=3Cj@x=3E?=");
}

// Windows-1252 is chosen when an entry has a byte from 0x80 to 0x9F that this charset assigns. The
// bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no character there, so they alone leave the label at
// iso-8859-1. The choice is made anew for each entry, so one line may carry both labels.
TEST(HeaderEncoding, EachTextIsLabelledWithTheCharsetItNeeds) {
  const std::vector<Case> cases = {
      {"euro sign", "5 \x80", "=?windows-1252?Q?5_=80?="},
      {"typographic quotes and dash", "\x84Hallo\x93 \x96 ja", "=?windows-1252?Q?=84Hallo=93_=96_ja?="},
      {"Latin-1 letters only", "Gr\xFC\xDF" "e", "=?iso-8859-1?Q?Gr=FC=DFe?="},
      {"unassigned C1 bytes", "\x81\x8D\x8F\x90\x9D", "=?iso-8859-1?Q?=81=8D=8F=90=9D?="},
      {"one label per entry", "Gr\xFC\xDF" "e\n\x80 5", "=?iso-8859-1?Q?Gr=FC=DFe?=,\r\n\t=?windows-1252?Q?=80_5?="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encoded(c.value), c.expected);
  }
  // The same for display names, each apart from its address.
  EXPECT_EQ(EncodedAddresses("\x84" "Chef\x93 <c@x>\nJ\xF6rg <j@x>"),
            "=?windows-1252?Q?=84Chef=93?= <c@x>,\r\n\t=?iso-8859-1?Q?J=F6rg?= <j@x>");
}

TEST(HeaderEncoding, LongWordsAreSplitAtWholeCharacters) {
  // "=?iso-8859-1?Q?" and "?=" leave 58 characters of a 75-character word,
  // "=?windows-1252?Q?" and "?=" 56.
  const std::string a58(58, 'a'), a57(57, 'a'), a56(56, 'a');
  // An escape counts three and is never divided: \xE9 and 55 letters fill the 58 places, while 57
  // letters leave one place, too few for "=E9". By the same count 120 escapes go 19 to a word (57
  // places), which gives six full words and a seventh with the last 6. Words of one entry are
  // parted by CR LF TAB without a comma; the comma appears only between entries.
  const std::vector<Case> cases = {
      {"exactly 75", "\xE9" + std::string(55, 'a'), "=?iso-8859-1?Q?=E9" + std::string(55, 'a') + "?="},
      {"one more", "\xE9" + std::string(56, 'a'), "=?iso-8859-1?Q?=E9" + std::string(55, 'a') + "?=\r\n\t=?iso-8859-1?Q?a?="},
      {"an escape goes whole to the next word", a57 + "\xE9",
       "=?iso-8859-1?Q?" + a57 + "?=\r\n\t=?iso-8859-1?Q?=E9?="},
      {"windows-1252 words are shorter", a56 + "\x80",
       "=?windows-1252?Q?" + a56 + "?=\r\n\t=?windows-1252?Q?=80?="},
      {"three words", std::string(120, '\xE9'),
       "=?iso-8859-1?Q?" + Repeat("=E9", 19) + "?=\r\n\t=?iso-8859-1?Q?" + Repeat("=E9", 19) +
           "?=\r\n\t=?iso-8859-1?Q?" + Repeat("=E9", 19) + "?=\r\n\t=?iso-8859-1?Q?" + Repeat("=E9", 19) +
           "?=\r\n\t=?iso-8859-1?Q?" + Repeat("=E9", 19) + "?=\r\n\t=?iso-8859-1?Q?" + Repeat("=E9", 19) +
           "?=\r\n\t=?iso-8859-1?Q?" + Repeat("=E9", 6) + "?="},
      {"entries split apart", a58 + "\xE9\nb", "=?iso-8859-1?Q?" + a58 + "?=\r\n\t=?iso-8859-1?Q?=E9?=,\r\n\tb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encoded(c.value), c.expected);
  }
  // A display name is split alike; the address follows its last word.
  EXPECT_EQ(EncodedAddresses("\xC4" + a58 + " <a@x>"),
            "=?iso-8859-1?Q?=C4" + std::string(55, 'a') + "?=\r\n\t=?iso-8859-1?Q?aaa?= <a@x>");
}

// A printable name in front of an angle address is put in quotes when it holds a character that
// would cut it short, and quotes and backslashes inside are then escaped. A name that is already
// one complete quoted string stays. In "\"A\\\" <c@x>" the last quote is escaped and so closes
// nothing; the name is treated as plain text, and all three of its special characters get a
// backslash.
TEST(HeaderEncoding, PrintableDisplayNamesAreReadWhole) {
  const std::vector<Case> cases = {
      {"comment in the name", "Clara (Office, 2nd floor) <c@x.de>", "\"Clara (Office, 2nd floor)\" <c@x.de>"},
      {"every character that cuts a name", "a(b)c:d;e@f[g]h <x@y>", "\"a(b)c:d;e@f[g]h\" <x@y>"},
      {"quotes and backslashes escaped", "say \"hi\" \\o/ <x@y>", "\"say \\\"hi\\\" \\\\o/\" <x@y>"},
      {"blanks before the address and after it", "Dr. (Prof.)   <x@y>  ", "\"Dr. (Prof.)\" <x@y>"},
      {"last angle bracket counts", "a <b> (c) <x@y>", "\"a <b> (c)\" <x@y>"},
      {"one quoted string stays", "\"Clara (Office)\" <c@x>", "\"Clara (Office)\" <c@x>"},
      {"two quoted strings are quoted", "\"A\" \"B\" <c@x>", "\"\\\"A\\\" \\\"B\\\"\" <c@x>"},
      {"an escaped last quote closes nothing", "\"A\\\" <c@x>", "\"\\\"A\\\\\\\"\" <c@x>"},
      // Each of those characters alone cuts the name.
      {"an at sign alone", "a@b <x@y>", "\"a@b\" <x@y>"},
      {"an opening parenthesis alone", "a(b <x@y>", "\"a(b\" <x@y>"},
      {"a closing parenthesis alone", "a)b <x@y>", "\"a)b\" <x@y>"},
      {"a colon alone", "a:b <x@y>", "\"a:b\" <x@y>"},
      {"a semicolon alone", "a;b <x@y>", "\"a;b\" <x@y>"},
      {"an opening bracket alone", "a[b <x@y>", "\"a[b\" <x@y>"},
      {"a closing bracket alone", "a]b <x@y>", "\"a]b\" <x@y>"},
      {"a dot needs no quotes", "Dr. Jones <j@x>", "Dr. Jones <j@x>"},
      {"nothing to cut", "Clara <c@x>", "Clara <c@x>"},
      {"no display name", "<c@x>", "<c@x>"},
      {"no angle address", "Clara (Office)", "Clara (Office)"},
      {"text after the address", "Clara (Office) <c@x> y", "Clara (Office) <c@x> y"},
      {"each entry on its own", "Clara (Office) <c@x>\nBob <b@x>\nA:B <a@x>",
       "\"Clara (Office)\" <c@x>,\r\n\tBob <b@x>,\r\n\t\"A:B\" <a@x>"},
      // In a value kept as encoded, a name with an encoded word keeps its
      // form (quotes would hide the word); other names are quoted.
      {"kept value", "=?x?Q?a?= (b) <a@x>\nClara (Office) <c@x>",
       "=?x?Q?a?= (b) <a@x>,\r\n\t\"Clara (Office)\" <c@x>"},
      // Beside an 8-bit entry, every entry is text to be shown as it stands.
      {"8-bit neighbour", "=?x?= (b) <a@x>\nJ\xF6rg <j@x>",
       "\"=?x?= (b)\" <a@x>,\r\n\t=?iso-8859-1?Q?J=F6rg?= <j@x>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodedAddresses(c.value), c.expected);
  }
  // Only address lines have display names.
  EXPECT_EQ(Encoded("Clara (Office) <c@x>"), "Clara (Office) <c@x>");
}

// Two separate questions are asked of each name. The extended form is needed for 8-bit and control
// bytes, the quote and the backslash; percent-encoding escapes more than that, so "a b (1).doc"
// changes when encoded although it does not need the extended form.
TEST(ExtendedParameter, NamesOutsidePlainAsciiArePercentEncoded) {
  // Hides the outer Case inside this test, since a row here also needs the yes or no answer. The
  // views point at string literals, which outlive the table.
  struct Case {
    std::string_view name;
    bool extended;
    std::string_view encoded;
  };
  const Case cases[] = {
      {"plan.doc", false, "plan.doc"},
      {"a b (1).doc", false, "a%20b%20%281%29.doc"},
      {"Bericht \xE4.doc", true, "Bericht%20%E4.doc"},
      {"say \"hi\".txt", true, "say%20%22hi%22.txt"},
      {"C:\\x", true, "C%3A%5Cx"},
      {"tab\there", true, "tab%09here"},
      {"\x7F", true, "%7F"},
      {"!#$&+-.^_`|~AZaz09", false, "!#$&+-.^_`|~AZaz09"},
      {"%'*,/;=?@[]{}", false, "%25%27%2A%2C%2F%3B%3D%3F%40%5B%5D%7B%7D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NeedsExtendedParameter(c.name), c.extended);
    // The "x" must still be in front afterwards: this function appends, unlike the header
    // encoders, which replace their output.
    std::string out = "x";
    AppendPercentEncoded(c.name, out);
    std::string expected = "x";
    expected += c.encoded;
    EXPECT_EQ(out, expected);
  }
}

// One call chooses between the two forms: a plain name is quoted after "name=", any other is
// percent-encoded after "name*=" and its charset. The two apostrophes enclose the language, which
// is left empty. The charset follows the same rule as in headers, so \x8F alone stays iso-8859-1.
TEST(ExtendedParameter, CharsetFollowsTheName) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Gr\xFC\xDF" "e.jpg", "name*=iso-8859-1''Gr%FC%DFe.jpg"},
      {"5 \x80.doc", "name*=windows-1252''5%20%80.doc"},
      {"\x84" "Zitat\x93", "name*=windows-1252''%84Zitat%93"},
      {"\x8Fx", "name*=iso-8859-1''%8Fx"},  // unassigned in Windows-1252
      {"a.gif", "name=\"a.gif\""},
  };
  for (const auto& [value, parameter] : cases) {
    SCOPED_TRACE(value);
    std::string out;
    AppendParameter("name", value, out);
    EXPECT_EQ(out, parameter);
  }
}

// Here the encoded words stand inside the quotes of a plain name parameter. A quote or backslash
// is enough to cause encoding, and as =22 and =5C neither can end or disturb the quoted string. A
// long name is split as in headers, 40 escapes into 19, 19 and 2, with a single pair of quotes
// around all the words.
TEST(HeaderEncoding, NameParameterForMailProgramsThatReadNoOtherForm) {
  const std::vector<Case> cases = {
      {"8-bit name", "Gr\xFC\xDF" "e.jpg", "name=\"=?iso-8859-1?Q?Gr=FC=DFe=2Ejpg?=\""},
      {"quote and backslash", "a\"b\\c", "name=\"=?iso-8859-1?Q?a=22b=5Cc?=\""},
      {"euro sign", "\x80 5.doc", "name=\"=?windows-1252?Q?=80_5=2Edoc?=\""},
      {"long name", std::string(40, '\xE4'),
       "name=\"=?iso-8859-1?Q?" + Repeat("=E4", 19) + "?=\r\n\t=?iso-8859-1?Q?" + Repeat("=E4", 19) +
           "?=\r\n\t=?iso-8859-1?Q?=E4=E4?=\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "x;";
    AppendNameParameter(c.value, out);
    EXPECT_EQ(out, "x;" + std::string(c.expected));
  }
}

// The comma parts the entries, and the TAB after the line break marks the next line as a
// continuation. Words split within an entry have no comma before the break, so a search for this
// string does not cut such an entry apart.
constexpr std::string_view kJoin = ",\r\n\t";

// Reads an encoded value back: joins become "\n", encoded words (one or
// several, each at most 75 characters, in the charset their bytes need)
// their bytes.
std::string Decode(std::string_view encoded) {
  std::string value;
  std::size_t at = 0;
  // When the text ends in a join, a last pass runs with at equal to the size: the entry is empty,
  // nothing is added, and the break below ends the loop.
  while (at <= encoded.size()) {
    std::size_t end = encoded.find(kJoin, at);
    if (end == std::string_view::npos) end = encoded.size();
    const std::string_view entry = encoded.substr(at, end - at);
    // Telling entries apart by their start works only for values without "=?" of their own, so the
    // caller has to skip those.
    if (entry.starts_with("=?")) {
      const Decoded words = DecodeEncodedWords(entry, false);
      EXPECT_TRUE(words.Ok()) << words.error << " in " << entry;
      value += words.bytes;
    } else {
      value += entry;
    }
    if (end == encoded.size()) break;
    value.push_back('\n');
    at = end + kJoin.size();
  }
  return value;
}

TEST(HeaderEncoding, UnencodedValuesBecomePrintableAscii) {
  // The fixed seed gives the same values on every run, so a failure can be repeated. The remainder
  // is used instead of a standard distribution, whose results may differ between libraries.
  std::mt19937 random(3);
  const std::string_view pieces[] = {"a", "Z", " ", "?", "=", "_", ",", "\"", "\r", "\n", "\t",
                                     "\xE9", "\xFF", "\x01", "\x7F", "\x80", "(", "}"};
  for (int n = 0; n < 2000; ++n) {
    std::string value;
    // From 0 to 23 pieces of one byte each, so empty values occur as well.
    const std::size_t length = random() % 24;
    for (std::size_t i = 0; i < length; ++i) value += pieces[random() % std::size(pieces)];
    // Such a value may be passed through as already encoded, and Decode could not tell its words
    // from the encoder's.
    if (value.find("=?") != std::string::npos) continue;
    SCOPED_TRACE(value);
    const std::string out = Encoded(value);
    // Line breaks come only in joins and between encoded words.
    std::string rest;
    // Only the full sequence CR LF TAB is taken out. A CR, LF or TAB anywhere else lands in rest
    // and fails the range check below.
    for (std::size_t at = 0; at < out.size();) {
      if (std::string_view(out).substr(at).starts_with("\r\n\t")) {
        at += 3;
      } else {
        rest.push_back(out[at++]);
      }
    }
    for (const char c : rest) {
      // Bytes from 0x80 up fail whether char is signed or not: they are either negative or above
      // 0x7E. The cast makes the message show the byte as a number from 0 to 255.
      ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << "byte " << int{static_cast<unsigned char>(c)};
    }
    // Decode returns one "\n" for each join, however long the run in the input was, so the input
    // is brought to the same form before the two are compared.
    EXPECT_EQ(Decode(out), SeparatorRunsAsBreaks(value, false));
  }
}

}  // namespace
}  // namespace filcabex
