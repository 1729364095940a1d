/*
 * Builds benchmark store files from a request, reproducibly from its seed. WriteBenchStore sends
 * sized shapes to a writer that plans first and writes second, and the other shapes to one that
 * takes the number of elements directly. Both make each mail as a finished record in memory, tally
 * it in the summary and hand it to a StoreStream, which is opened with the number of mails before
 * the first one is added. The text, pictures and choices come from Random, so the order and number
 * of draws are part of the result: one draw more or less changes the bytes that follow it.
 */
#include "bench_stores.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/byte_io.h"
#include "store_stream.h"
#include "support/pfc_builder.h"

namespace filcabex::bench {
namespace {

// xoshiro256** seeded through splitmix64: fast, and the same on every
// machine, so a seed names one store for good.
class Random {
 public:
  // The four words are mixed from four different inputs by steps that can be undone, so they
  // differ from each other and at most one can be zero. That matters because xoshiro never leaves
  // an all-zero state. Overflow in the sums and products is the intended wrap of unsigned
  // arithmetic.
  explicit Random(std::uint64_t seed) {
    for (std::uint64_t& word : state_) {
      seed += 0x9E3779B97F4A7C15ull;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      word = z ^ (z >> 31);
    }
  }

  // The result and t are taken from the old state; moving either below the XOR steps would yield
  // another sequence.
  std::uint64_t Next() {
    const std::uint64_t result = Rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = Rotl(state_[3], 45);
    return result;
  }
  // 0 .. n-1 (n > 0).
  std::uint32_t Below(std::uint32_t n) {
    // Scales the upper 32 bits of a draw instead of taking a remainder: an upper half of
    // 0x80000000 with n = 10 gives 5. The product of two 32-bit values fits in 64 bits, and each
    // call costs exactly one draw whatever n is.
    return static_cast<std::uint32_t>(((Next() >> 32) * n) >> 32);
  }
  // lo .. hi, both included.
  std::uint32_t Between(std::uint32_t lo, std::uint32_t hi) { return lo + Below(hi - lo + 1); }
  bool OneIn(std::uint32_t n) { return Below(n) == 0; }
  // Takes one draw per eight bytes, lowest byte first by shifting, so the byte order of the
  // machine does not matter. A count of 10 takes two draws and uses two bytes of the second.
  void AppendBytes(std::string& out, std::size_t count) {
    const std::size_t start = out.size();
    out.resize(start + count);
    for (std::size_t i = 0; i < count; i += 8) {
      std::uint64_t word = Next();
      for (std::size_t k = i; k < i + 8 && k < count; ++k, word >>= 8) {
        out[start + k] = static_cast<char>(word & 0xFF);
      }
    }
  }
  template <typename T, std::size_t N>
  const T& Pick(const std::array<T, N>& items) {
    return items[Below(static_cast<std::uint32_t>(N))];
  }

 private:
  static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::array<std::uint64_t, 4> state_{};
};

// The random stream of one mail depends on the seed and the mail's number
// only, so a mail can be made again without making those before it.
Random MailRandom(std::uint64_t seed, std::uint64_t index) {
  // Two products joined by XOR, since * binds tighter than ^. The factor of the index is odd, so
  // under one seed two different indexes never give the same generator seed.
  return Random(seed * 0x100000001B3ull ^ (index + 1) * 0xD6E8FEB86659FD93ull);
}

// Single-byte Latin-1 text, not UTF-8. Literals such as "Gr\xFC\xDF" "e" are split because a hex
// escape would otherwise swallow a following letter from a to f. Reordering the words changes the
// generated stores.
constexpr std::array<std::string_view, 48> kWords = {
    "the", "meeting", "tomorrow", "report", "and", "we", "will", "send", "you", "photos",
    "from", "holiday", "best", "regards", "thanks", "for", "your", "mail", "Gr\xFC\xDF" "e",
    "K\xF6ln", "sch\xF6n", "M\xFCnchen", "\xFC" "ber", "Stra\xDF" "e", "Br\xFC" "cke",
    "gr\xF6\xDF" "er", "M\xE4rz", "a=b", "50%", "price:", "EUR", "(draft)", "\"quoted\"",
    "http://www.example.org/page?a=1&b=2", "Hallo", "und", "wir", "sehen", "uns", "am",
    "Freitag", "um", "10", "Uhr", "im", "B\xFCro", "caf\xE9", "na\xEFve"};

constexpr std::array<std::string_view, 8> kNames = {
    "J\xF6rg M\xFCller", "Anna Example", "Bob Brown", "Clara Schr\xF6" "der",
    "Dieter B\xE4r", "Eve Smith", "Fran\xE7ois Dupont", "Greta Sj\xF6gren"};
// Runs parallel to kNames: Address uses one index, drawn below kNames.size(), for both, so the two
// must keep the same length and order.
constexpr std::array<std::string_view, 8> kLogins = {"joerg", "anna", "bob", "clara",
                                                     "dieter", "eve", "francois", "greta"};

constexpr std::int32_t kFirstSendTime = 978307200;  // 2001-01-01 00:00:00 UTC

std::string Address(Random& random) {
  const std::uint32_t who = random.Below(static_cast<std::uint32_t>(kNames.size()));
  std::string login(kLogins[who]);
  login += "@example.org";
  // One address in three is the bare login; the others carry the display name before it in angle
  // brackets.
  if (random.OneIn(3)) return login;
  return std::string(kNames[who]) + " <" + login + ">";
}

std::string AddressList(Random& random, std::uint32_t most) {
  std::string list = Address(random);
  // The first address is already there, so a draw of n adds n - 1 more; the list holds 1 to `most`
  // addresses, possibly with repeats.
  for (std::uint32_t n = random.Between(1, most); n > 1; --n) list += ", " + Address(random);
  return list;
}

std::string RandomSubject(Random& random) {
  std::string subject = random.OneIn(4) ? "Re: " : "";
  for (std::uint32_t n = random.Between(2, 7); n > 0; --n) {
    subject += random.Pick(kWords);
    if (n > 1) subject += ' ';
  }
  return subject;
}

// The length counts from the present end of `out`. Words are not cut, so a line can run past `hi`
// by its last word, and it ends in a space. Without `html` the short circuit also skips the draw
// for bold text.
void AppendLine(Random& random, std::string& out, std::uint32_t lo, std::uint32_t hi, bool html) {
  const std::size_t end = out.size() + random.Between(lo, hi);
  while (out.size() < end) {
    if (html && random.OneIn(25)) {
      out += "<B>";
      out += random.Pick(kWords);
      out += "</B>";
    } else {
      out += random.Pick(kWords);
    }
    out += ' ';
  }
}

// The store's own line marks: mostly CR LF, often 0x7F, now and then a
// lone LF.
void AppendLineMark(Random& random, std::string& out) {
  // Kinds 0 to 69 give CR LF, 70 to 94 give 0x7F and 95 to 99 a lone LF: 70, 25 and 5 percent.
  const std::uint32_t kind = random.Below(100);
  out += kind < 70 ? "\r\n" : kind < 95 ? "\x7F" : "\n";
}

// `size` counts the raw image bytes without the tags around them. The IMG tag states it as
// DATASIZE and PictureItemText writes that many bytes, so both must work from the same Picture.
struct Picture {
  std::string id;
  std::string fileName;
  std::uint32_t size = 0;
};

// `length` is where the adding of lines stops, not a limit: the last line, the remaining IMG tags
// and the closing tags come on top.
std::string HtmlBody(Random& random, std::size_t length, const std::vector<Picture>& pictures) {
  std::string text = random.OneIn(4) ? "<HTML><HEAD><TITLE>Mail</TITLE></HEAD>" : "<HTML>";
  text += "<BODY BGCOLOR=\"#ffffff\"><FONT FACE=\"Arial\" SIZE=2>";
  const bool breaks = random.OneIn(3);  // some mails mark their lines with <BR> too
  std::size_t placed = 0;
  while (text.size() < length) {
    AppendLine(random, text, 30, 140, true);
    if (breaks) text += "<BR>";
    AppendLineMark(random, text);
    // Once every picture is placed, the first condition fails and no further draw is made for
    // placing.
    if (placed < pictures.size() && random.OneIn(8)) {
      const Picture& p = pictures[placed++];
      text += Format("<IMG SRC=\"%s\" ID=\"%s\" DATASIZE=\"%u\" WIDTH=320 HEIGHT=240>", p.fileName.c_str(),
                     p.id.c_str(), p.size);
      AppendLineMark(random, text);
    }
  }
  // Pictures the loop did not get to are added here, so each one has its tag even in a short body.
  for (; placed < pictures.size(); ++placed) {
    const Picture& p = pictures[placed];
    text += Format("<IMG SRC=\"%s\" ID=\"%s\" DATASIZE=\"%u\">\r\n", p.fileName.c_str(), p.id.c_str(), p.size);
  }
  text += "</FONT></BODY></HTML>";
  return text;
}

// Uses a mix of line marks of its own: one line in five ends in CR LF, the others in 0x7F, with no
// lone LF.
std::string PlainBody(Random& random, std::size_t length) {
  std::string text;
  while (text.size() < length) {
    if (random.OneIn(6)) text += "> ";
    AppendLine(random, text, 20, 76, false);
    text += random.OneIn(5) ? "\r\n" : "\x7F";
  }
  return text;
}

// A picture's data travels in blocks of at most 64 KiB inside one body
// item, each block a piece of the same image.
std::string PictureItemText(Random& random, const Picture& picture) {
  constexpr std::uint32_t kBlock = 65536;
  std::string text = "<BINARY>";
  // Allows 64 bytes of tags per block, with room to spare. It is only an estimate; the string
  // would still grow if the tags took more.
  text.reserve(picture.size + 64 * (picture.size / kBlock + 2));
  for (std::uint32_t done = 0; done < picture.size;) {
    // A picture of 204800 bytes becomes three blocks of 65536 and one of 8192, all under the same
    // id. SIZE states the block's length, while DATASIZE in the IMG tag states the whole.
    const std::uint32_t part = std::min(kBlock, picture.size - done);
    text += Format("<DATA ID=\"%s\" SIZE=\"%u\">", picture.id.c_str(), part);
    random.AppendBytes(text, part);
    text += "</DATA>";
    done += part;
  }
  text += "</BINARY>";
  return text;
}

// Takes the serialized record, so largestMail includes headers and tags. Pictures are not counted
// here; the callers add them.
void Count(StoreSummary& summary, std::string_view record, bool kept, bool forwarding) {
  ++summary.mails;
  summary.largestMail = std::max<std::uint64_t>(summary.largestMail, record.size());
  if (kept) ++summary.keptMails;
  if (forwarding) ++summary.forwardingMails;
}

// One mail of the realistic mix. Mails 10, 60, 110, ... are forwarded by
// mails 30, 80, 130, ...; with `allKept` every mail has a mail id.
std::string MixedMail(std::uint64_t seed, std::int32_t index, bool allKept, StoreSummary& summary) {
  // Both passes of WriteSizedStore rely on this stream giving the same mail twice. An added draw
  // changes the rest of this mail but leaves the other mails alone.
  Random random = MailRandom(seed, static_cast<std::uint64_t>(index));
  using namespace pfc;
  std::vector<Item> items;
  items.push_back(Int32(19, 0));
  // Every mail has a half-hour slot of its own: index 2 falls between 978310800 and 978312599.
  const std::int64_t when = std::int64_t{kFirstSendTime} + std::int64_t{index} * 1800 + random.Below(1800);
  items.push_back(SendTime(static_cast<std::int32_t>(when)));
  const bool forwarded = index % 50 == 10;
  const bool forwarding = index % 50 == 30;
  if (allKept || forwarded) items.push_back(MailId(index + 1));
  // Mail 30 names id 11, which is the id mail 10 got as index + 1. The forwarded mail comes
  // earlier, so it is in the store whenever the forwarding one is.
  if (forwarding) items.push_back(ForwardedId(index - 20 + 1));

  if (random.Below(10) < 6) {
    items.push_back(From(Address(random)));
  } else {
    items.push_back(SentFrom(std::string(random.Pick(kLogins)) + "@example.org"));
  }
  items.push_back(To(AddressList(random, 4)));
  if (random.OneIn(5)) items.push_back(Text(5, 8, AddressList(random, 3)));
  items.push_back(Subject(forwarding ? "Fwd: " + RandomSubject(random) : RandomSubject(random)));
  if (random.OneIn(50)) {
    items.push_back(Text(9, 15, "C:\\Documents\\report.doc"));
    items.push_back(Text(9, 16, "C:\\Download\\report.doc"));
  }
  items.push_back(BodyKind(0));

  Record record;
  std::vector<Picture> pictures;
  if (random.Below(10) < 7) {
    // Pictures go into one HTML mail in five, which is 14 percent of all mails.
    if (random.OneIn(5)) {
      for (std::uint32_t n = random.Between(1, 3), k = 1; k <= n; ++k) {
        Picture p;
        // The mail's index is part of the id, as in "m30p2", so ids do not repeat between mails;
        // the file names do.
        p.id = Format("m%dp%u", static_cast<int>(index), k);
        p.fileName = Format(random.OneIn(2) ? "bild%u.jpg" : "bild%u.gif", k);
        p.size = random.Between(10 * 1024, 200 * 1024);
        pictures.push_back(p);
      }
    }
    items.push_back(Body(HtmlBody(random, random.Between(1000, 6000), pictures)));
  } else {
    items.push_back(Body(PlainBody(random, random.Between(300, 4000))));
  }
  // The headers and the body text form the first chunk. `items` is moved from here and must not be
  // used afterwards.
  record.chunks.emplace_back(std::move(items));
  // Every picture in a chunk of its own, the way large values are stored.
  for (const Picture& p : pictures) record.chunks.emplace_back(std::vector<Item>{Body(PictureItemText(random, p))});
  summary.pictures += static_cast<std::int32_t>(pictures.size());
  std::string bytes = record.Bytes();
  Count(summary, bytes, allKept || forwarded || forwarding, forwarding);
  return bytes;
}

StoreSummary WriteSizedStore(const std::string& path, const StoreRequest& request) {
  const bool allKept = request.shape == StoreShape::kAllKept;
  // A first pass finds how many mails make the size (or counts them, when
  // a number of mails is asked for), so that the MainTOC
  // can stand right after the header.
  StoreSummary plan;
  std::uint64_t total = 4096 + 64;
  std::int32_t mails = 0;
  // A number of elements, if given, overrides targetBytes. Otherwise mails are added until the
  // estimated total reaches the target, so the last one may overshoot it, and a target of 4160 or
  // less gives no mails. Both ways stop at 1000000 mails.
  while ((request.elements > 0 ? mails < request.elements : total < request.targetBytes) && mails < 1000000) {
    // The tallies go into `plan`, which is dropped; with the real summary here every mail would
    // count twice.
    total += MixedMail(request.seed, mails, allKept, plan).size() + 4;
    ++mails;
  }
  StoreStream stream;
  StoreSummary summary;
  bool ok = stream.Open(path, mails, "Bench Mailbox");
  for (std::int32_t i = 0; ok && i < mails; ++i) ok = stream.Add(MixedMail(request.seed, i, allKept, summary));
  // Close comes first in the expression so that it runs even after a failed Open or Add.
  ok = stream.Close() && ok;
  summary.written = ok;
  summary.bytes = stream.Size();
  return summary;
}

// Zero stands for "no id" in both id parameters. Nothing is drawn at random, so equal arguments
// give equal bytes.
std::string SmallMail(std::int32_t sendTime, std::int32_t mailId, std::int32_t forwardedId, std::string_view text) {
  using namespace pfc;
  std::vector<Item> items{Int32(19, 0), SendTime(sendTime)};
  if (mailId != 0) items.push_back(MailId(mailId));
  if (forwardedId != 0) items.push_back(ForwardedId(forwardedId));
  items.push_back(From("J\xF6rg M\xFCller <joerg@example.org>"));
  items.push_back(To("anna@example.org"));
  items.push_back(Subject(forwardedId != 0 ? "Fwd: Gr\xFC\xDF" "e" : "Gr\xFC\xDF" "e"));
  items.push_back(BodyKind(0));
  items.push_back(Body(text));
  return Mail(std::move(items)).Bytes();
}

// One mail of the given body items.
std::string OneBodyMail(const std::vector<std::string>& bodyItems) {
  using namespace pfc;
  // The headers are fixed and hold no mail id, which is why the callers count these mails as not
  // kept. Each string becomes a body item of its own, in the order given.
  std::vector<Item> items{Int32(19, 0), SendTime(1046784243), From("Bob Brown <bob@example.org>"),
                          To("anna@example.org"), Subject("Many pieces"), BodyKind(0)};
  for (const std::string& text : bodyItems) items.push_back(Body(text));
  return Mail(std::move(items)).Bytes();
}

StoreSummary WriteShapedStore(const std::string& path, const StoreRequest& request) {
  // Zero or negative numbers of elements are raised to 1.
  const std::int32_t n = std::max<std::int32_t>(request.elements, 1);
  Random random(request.seed);
  StoreSummary summary;
  StoreStream stream;
  // The number given to Open must match the Add calls below: n for these two shapes, a single mail
  // for the others.
  const bool manyMails = request.shape == StoreShape::kKeptIds || request.shape == StoreShape::kSameName;
  bool ok = stream.Open(path, manyMails ? n : 1, "Bench Mailbox");
  const std::string text = "Hallo Anna,\x7F\x7F" "bis Freitag.\x7FJ\xF6rg\x7F";
  switch (request.shape) {
    case StoreShape::kKeptIds:
      // Mail i has the id i + 1; every odd one forwards an even one, so a
      // mail never embeds more than one other.
      for (std::int32_t i = 0; ok && i < n; ++i) {
        const std::int64_t when = std::int64_t{kFirstSendTime} + std::int64_t{i} * 600;
        std::int32_t forwarded = 0;
        // With n = 5 the draw is 0 to 2, giving ids 1, 3 or 5, the mails 0, 2 and 4. Rounding up
        // lets the last even mail be chosen too, and the target may come later in the store than
        // the mail forwarding it.
        if (i % 2 == 1) forwarded = static_cast<std::int32_t>(2 * random.Below((static_cast<std::uint32_t>(n) + 1) / 2) + 1);
        const std::string mail = SmallMail(static_cast<std::int32_t>(when), i + 1, forwarded, text);
        Count(summary, mail, true, forwarded != 0);
        ok = stream.Add(mail);
      }
      break;
    case StoreShape::kSameName:
      for (std::int32_t i = 0; ok && i < n; ++i) {
        // Every mail here is the same, byte for byte, including its send time.
        const std::string mail = SmallMail(1046784243, 0, 0, text);
        Count(summary, mail, false, false);
        ok = stream.Add(mail);
      }
      break;
    case StoreShape::kInlineIds: {
      std::string html = "<HTML><BODY BGCOLOR=\"#ffffff\">";
      std::string data = "<BINARY>";
      for (std::int32_t k = 0; k < n; ++k) {
        // Tag k and data block k share the id, and DATASIZE, SIZE and the 32 bytes appended below
        // must agree.
        html += Format("<IMG SRC=\"p%d.gif\" ID=\"p%d\" DATASIZE=\"32\">\r\n", static_cast<int>(k), static_cast<int>(k));
        data += Format("<DATA ID=\"p%d\" SIZE=\"32\">", static_cast<int>(k));
        random.AppendBytes(data, 32);
        data += "</DATA>";
      }
      html += "</BODY></HTML>";
      data += "</BINARY>";
      const std::string mail = OneBodyMail({html, data});
      summary.pictures = n;
      Count(summary, mail, false, false);
      ok = stream.Add(mail);
      break;
    }
    case StoreShape::kGrowingImgTags: {
      // "SRC=\"a.gif\" ID=\"i\"" is shorter than the "SRC=\"cid:i@...\""
      // that replaces it. Only the first tag states the size; what the
      // others get is the converter's own rule.
      std::string html = "<HTML><BODY BGCOLOR=\"#ffffff\"><IMG SRC=\"a.gif\" ID=\"i\" DATASIZE=\"32\">";
      // Starts at 1 because the opening string already holds the first tag, so the body has n tags
      // in all.
      for (std::int32_t k = 1; k < n; ++k) html += " <IMG SRC=\"a.gif\" ID=\"i\">";
      html += "</BODY></HTML>";
      std::string data = "<BINARY><DATA ID=\"i\" SIZE=\"32\">";
      random.AppendBytes(data, 32);
      data += "</DATA></BINARY>";
      const std::string mail = OneBodyMail({html, data});
      // All tags name the same id, and there is one data block behind them.
      summary.pictures = 1;
      Count(summary, mail, false, false);
      ok = stream.Add(mail);
      break;
    }
    case StoreShape::kHtmlSpans: {
      std::string html;
      for (std::int32_t k = 0; k < n; ++k) html += "<HTML>a\r\nb</HTML>";
      const std::string mail = OneBodyMail({html});
      Count(summary, mail, false, false);
      ok = stream.Add(mail);
      break;
    }
    // WriteBenchStore sends these two to WriteSizedStore. Should they arrive here, no mail is
    // added and `written` stays false. Naming them instead of using a default lets the compiler
    // warn about a shape without a case.
    case StoreShape::kMixed:
    case StoreShape::kAllKept:
      ok = false;
      break;
  }
  ok = stream.Close() && ok;
  summary.written = ok;
  summary.bytes = stream.Size();
  return summary;
}

}  // namespace

bool IsSizedShape(StoreShape shape) { return shape == StoreShape::kMixed || shape == StoreShape::kAllKept; }

// ShapeByName matches against these names, and the benchmark uses them in its directory and file
// names, so they should stay unique and fit for a path.
std::string_view ShapeName(StoreShape shape) {
  switch (shape) {
    case StoreShape::kMixed: return "mixed";
    case StoreShape::kAllKept: return "all-kept";
    case StoreShape::kKeptIds: return "kept-ids";
    case StoreShape::kInlineIds: return "inline-ids";
    case StoreShape::kGrowingImgTags: return "growing-img-tags";
    case StoreShape::kHtmlSpans: return "html-spans";
    case StoreShape::kSameName: return "same-name";
  }
  return "?";
}

std::optional<StoreShape> ShapeByName(std::string_view name) {
  // A new shape must be added to this list as well, or its name will not be found. The match is
  // exact, including case.
  for (StoreShape shape : {StoreShape::kMixed, StoreShape::kAllKept, StoreShape::kKeptIds, StoreShape::kInlineIds,
                           StoreShape::kGrowingImgTags, StoreShape::kHtmlSpans, StoreShape::kSameName}) {
    if (ShapeName(shape) == name) return shape;
  }
  return std::nullopt;
}

StoreSummary WriteBenchStore(const std::string& path, const StoreRequest& request) {
  return IsSizedShape(request.shape) ? WriteSizedStore(path, request) : WriteShapedStore(path, request);
}

}  // namespace filcabex::bench
