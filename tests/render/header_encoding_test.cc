#include "render/header_encoding.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace filcabex {
namespace {

std::string Encoded(std::string_view value) {
  std::string out = "left over from an earlier value";
  EncodeHeaderValue(value, out);
  return out;
}

struct Case {
  const char* name;
  std::string_view value;
  std::string_view expected;
};

TEST(HeaderEncoding, EncodesEntriesAndJoinsThem) {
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
      {"highest bytes", "\x80\xFF", "=?iso-8859-1?Q?=80=FF?="},
      {"literal start is rewritten", "abc\xE9"
                                     "def",
       "=?iso-8859-1?Q?abc=E9def?="},
      {"only the entries that need it", "plain\nJ\xF6rg\nalso plain",
       "plain,\r\n\t=?iso-8859-1?Q?J=F6rg?=,\r\n\talso plain"},
      {"exactly thirteen specials", "\xE9\"(),<=>?[]_{} !#$%&'*+-./:;@\\^`|~09AZaz",
       "=?iso-8859-1?Q?=E9=22=28=29=2C=3C=3D=3E=3F=5B=5D=5F=7B=7D_!#$%&'*+-./:;@\\^`|~09AZaz?="},
      {"zero ends the value", std::string_view("ab\0\xE9", 4), "ab"},
      {"no marker past the zero", std::string_view("a=\0?\xE9", 5), "a="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encoded(c.value), c.expected);
  }
}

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
       "=?iso-8859-1?Q?=E9_aZ09!*+-/=27=23=24=25=26=2E=3A=3B=3D=3F=40=5E=60=7B=7C=7D=7E=5F?= <a@b>"},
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

constexpr std::string_view kJoin = ",\r\n\t";
constexpr std::string_view kWordStart = "=?iso-8859-1?Q?";

// Reads an encoded value back: joins become "\n", encoded words their bytes.
std::string Decode(std::string_view encoded) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string value;
  std::size_t at = 0;
  while (at <= encoded.size()) {
    std::size_t end = encoded.find(kJoin, at);
    if (end == std::string_view::npos) end = encoded.size();
    std::string_view entry = encoded.substr(at, end - at);
    if (entry.starts_with(kWordStart)) {
      EXPECT_TRUE(entry.ends_with("?=")) << entry;
      entry = entry.substr(kWordStart.size(), entry.size() - kWordStart.size() - 2);
      for (std::size_t i = 0; i < entry.size(); ++i) {
        if (entry[i] == '_') {
          value.push_back(' ');
        } else if (entry[i] == '=' && i + 2 < entry.size() &&
                   kHex.find(entry[i + 1]) != std::string_view::npos &&
                   kHex.find(entry[i + 2]) != std::string_view::npos) {
          value.push_back(static_cast<char>(kHex.find(entry[i + 1]) * 16 + kHex.find(entry[i + 2])));
          i += 2;
        } else {
          EXPECT_EQ(std::string_view("\"(),<=>?[]_{}").find(entry[i]), std::string_view::npos)
              << "unescaped special " << entry[i];
          value.push_back(entry[i]);
        }
      }
    } else {
      value += entry;
    }
    if (end == encoded.size()) break;
    value.push_back('\n');
    at = end + kJoin.size();
  }
  return value;
}

// The value with each run of separators as one "\n".
std::string WithOneMarkPerSeparator(std::string_view value) {
  const auto separator = [](char c) { return c == '\r' || c == '\n' || c == '\t'; };
  std::string normal;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!separator(value[i])) {
      normal.push_back(value[i]);
    } else if (i == 0 || !separator(value[i - 1])) {
      normal.push_back('\n');
    }
  }
  return normal;
}

TEST(HeaderEncoding, UnencodedValuesBecomePrintableAscii) {
  std::mt19937 random(3);
  const std::string_view pieces[] = {"a", "Z", " ", "?", "=", "_", ",", "\"", "\r", "\n", "\t",
                                     "\xE9", "\xFF", "\x01", "\x7F", "\x80", "(", "}"};
  for (int n = 0; n < 2000; ++n) {
    std::string value;
    const std::size_t length = random() % 24;
    for (std::size_t i = 0; i < length; ++i) value += pieces[random() % std::size(pieces)];
    if (value.find("=?") != std::string::npos) continue;
    SCOPED_TRACE(value);
    const std::string out = Encoded(value);
    std::string rest;
    for (std::size_t at = 0; at < out.size();) {
      if (std::string_view(out).substr(at).starts_with(kJoin)) {
        at += kJoin.size();
      } else {
        rest.push_back(out[at++]);
      }
    }
    for (const char c : rest) {
      ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << "byte " << int{static_cast<unsigned char>(c)};
    }
    EXPECT_EQ(Decode(out), WithOneMarkPerSeparator(value));
  }
}

}  // namespace
}  // namespace filcabex
