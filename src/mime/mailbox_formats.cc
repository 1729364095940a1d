#include "mime/mailbox_formats.h"

#include <cstring>

namespace filcabex {

namespace {

constexpr std::string_view kNoSender = "MAILER-DAEMON";
constexpr std::string_view kFromWord = "From ";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Blanks and control bytes would end the sender word of a From_ line or the
// line itself.
bool BreaksFromLine(char c) {
  // Where char is signed, bytes from 0x80 up are negative and would pass the <= 0x20 test; the
  // cast keeps 8-bit letters out of it.
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 0x20 || byte == 0x7F;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The address inside the angle brackets that end the entry (blanks after
// them aside). The message writes such an entry with its display name
// quoted where the name holds anything a reader could take for a comment,
// an address or a quote, so readers find this address whatever the name
// holds: parentheses or an "<" in the name do not hide it.
bool EndingAddress(std::string_view entry, std::string_view& address) {
  entry = TrimBlanks(entry);
  if (entry.empty() || entry.back() != '>') return false;
  const std::size_t open = entry.rfind('<');
  if (open == std::string_view::npos) return false;
  address = entry.substr(open + 1, entry.size() - open - 2);
  return true;
}

// The text between the first "<" that stands outside quoted text and
// comments and the next ">", for an entry that the angle address does not
// end (a comment after it, say): the message writes such an entry as it
// stands, and readers see the address where its comments let them.
bool BracketedAddress(std::string_view entry, std::string_view& address) {
  bool quoted = false;
  int comment = 0;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    const char c = entry[i];
    if (quoted) {
      // Steps over the escaped character, so that \" does not end the quoted text. A backslash in
      // last place moves i past the end, which the loop condition handles.
      if (c == '\\') ++i;
      else if (c == '"') quoted = false;
    } else if (comment > 0) {
      if (c == '\\') ++i;
      else if (c == '(') ++comment;
      else if (c == ')') --comment;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '(') {
      comment = 1;
    } else if (c == '<') {
      // For "A <x>" <b@c> the quoted <x> is skipped and the result is b@c. From here on the first
      // ">" counts, quoted or not.
      const std::size_t close = entry.find('>', i + 1);
      if (close == std::string_view::npos) return false;
      address = entry.substr(i + 1, close - i - 1);
      return true;
    }
  }
  return false;
}

std::string_view EntryAddress(std::string_view entry) {
  std::string_view address;
  if (EndingAddress(entry, address) || BracketedAddress(entry, address)) return TrimBlanks(address);
  entry = TrimBlanks(entry);
  const bool oneWord = entry.find_first_of(" \t") == std::string_view::npos;
  if (oneWord && entry.find('@') != std::string_view::npos) return entry;
  return {};
}

// The day of 1970-01-01 + `days` (not negative) in the proleptic Gregorian
// calendar, month 1 to 12.
void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  // Years are counted from March, which puts the leap day at the end of a year. Day 0 becomes
  // 719468: era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306, shiftedMonth 10, hence 1 January
  // 1970.
  days += 719468;  // from 0000-03-01
  const std::int64_t era = days / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  // Takes the leap days out before dividing by 365. The last term matters only on day 146096, the
  // era's final one: without it the quotient would be 400 instead of 399.
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Five months from March on have 153 days together (31, 30, 31, 30, 31), a pattern that then
  // repeats.
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 = March
  day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

// "Tue Mar  4 13:24:03 2003" for `seconds` since 1970 in UTC.
std::string AsctimeUtc(std::int64_t seconds) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Also keeps the day count within what CivilFromDays accepts and the weekday index from going
  // negative.
  if (seconds < 0) seconds = 0;
  const std::int64_t days = seconds / 86400;
  const std::int64_t secondOfDay = seconds % 86400;
  std::int64_t year = 0;
  unsigned month = 1;
  unsigned day = 1;
  CivilFromDays(days, year, month, day);
  // 1970-01-01 was a Thursday, index 4 in kDays, hence days + 4.
  return Format("%s %s %2u %02d:%02d:%02d %lld", kDays[(days + 4) % 7], kMonths[month - 1], day,
                static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                static_cast<int>(secondOfDay % 60), static_cast<long long>(year));
}

// A run of ">" of any length, written in pieces.
void WriteMarks(std::size_t count, ByteSink& out, std::uint64_t& written) {
  static constexpr std::string_view kMarks = ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>";
  // Counted here because these writes do not go through Emit, and before the loop uses up count.
  written += count;
  while (count > 0) {
    const std::size_t n = count < kMarks.size() ? count : kMarks.size();
    out.Write(kMarks.substr(0, n));
    count -= n;
  }
}

}  // namespace

std::string MboxSender(const MailRecord& record) {
  std::string_view list = record.from.text;
  while (!list.empty()) {
    const std::size_t end = list.find('\n');
    const std::string_view entry = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    if (TrimBlanks(entry).empty()) continue;
    const std::string_view address = EntryAddress(entry);
    // Only the first entry that is not blank is asked; later ones are not tried when it has no
    // address.
    if (address.empty()) break;
    std::string sender(address);
    for (char& c : sender) {
      if (BreaksFromLine(c)) c = '_';
    }
    return sender;
  }
  return std::string(kNoSender);
}

std::string MboxFromLine(const MailRecord& record) {
  std::string line = "From ";
  line += MboxSender(record);
  line += ' ';
  line += AsctimeUtc(record.date);
  line += '\n';
  return line;
}

// Leaves the held counters as they are; the callers reset them.
void MboxMessageSink::EmitPrefix(std::size_t marks, std::size_t fromLetters) {
  WriteMarks(marks, target_, written_);
  if (fromLetters > 0) Emit(kFromWord.substr(0, fromLetters));
}

void MboxMessageSink::StartMessage(std::string_view fromLine, std::string_view lastHeaderLine) {
  EndMessage();
  Emit(fromLine);
  open_ = true;
  lastHeaderLine_ = lastHeaderLine;
  headerOpen_ = !lastHeaderLine_.empty();
}

void MboxMessageSink::Write(std::string_view bytes) {
  if (bytes.empty()) return;
  open_ = true;
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t pos = 0;
  std::size_t runStart = 0;  // the first byte not yet written
  if (pendingCr_) {
    pendingCr_ = false;
    if (data[0] != '\n') Emit("\r");
  }
  while (pos < size) {
    if (atLineStart_) {
      // Reads on as far as the line can still turn out to be ">*From ".
      const std::size_t lineStart = pos;
      if (headerOpen_ && heldMarks_ == 0 && heldFromLetters_ == 0 && (data[pos] == '\r' || data[pos] == '\n')) {
        // The empty line that ends the header: the line to add goes before it.
        Emit(lastHeaderLine_);
        headerOpen_ = false;
      }
      const std::size_t carriedMarks = heldMarks_;
      const std::size_t carriedFromLetters = heldFromLetters_;
      bool quote = false;
      while (pos < size) {
        const char c = data[pos];
        if (heldFromLetters_ == 0 && c == '>') {
          ++heldMarks_;
        } else if (c == kFromWord[heldFromLetters_]) {
          ++heldFromLetters_;
        } else {
          break;
        }
        ++pos;
        if (heldFromLetters_ == kFromWord.size()) {
          quote = true;
          break;
        }
      }
      if (pos == size && !quote) return;  // still open: held for the next write
      if (quote) Emit(">");
      EmitPrefix(carriedMarks, carriedFromLetters);
      runStart = lineStart;
      atLineStart_ = false;
      heldMarks_ = 0;
      heldFromLetters_ = 0;
    }
    // The rest of the line and the lines after it, up to a line that may
    // need quoting; each CR LF loses its CR.
    for (;;) {
      const void* found = std::memchr(data + pos, '\n', size - pos);
      if (found == nullptr) {
        std::size_t end = size;
        if (data[size - 1] == '\r') {
          pendingCr_ = true;
          --end;
        }
        if (end > runStart) Emit(std::string_view(data + runStart, end - runStart));
        return;
      }
      const auto lineEnd = static_cast<std::size_t>(static_cast<const char*>(found) - data);
      if (lineEnd > runStart && data[lineEnd - 1] == '\r') {
        Emit(std::string_view(data + runStart, lineEnd - 1 - runStart));
        runStart = lineEnd;
      }
      pos = lineEnd + 1;
      if (pos == size || data[pos] == '>' || data[pos] == 'F' ||
          (headerOpen_ && (data[pos] == '\r' || data[pos] == '\n'))) {
        Emit(std::string_view(data + runStart, pos - runStart));
        atLineStart_ = true;
        break;
      }
    }
  }
}

void MboxMessageSink::EndMessage() {
  if (!open_) return;
  const bool endsInLineEnd = atLineStart_ && heldMarks_ == 0 && heldFromLetters_ == 0 && !pendingCr_;
  if (atLineStart_) EmitPrefix(heldMarks_, heldFromLetters_);
  if (pendingCr_) Emit("\r");
  if (headerOpen_) {
    // A message whose header no empty line ended: the line to add still
    // comes last in it, and the empty line that closes the message ends it.
    if (!endsInLineEnd) Emit("\n");
    Emit(lastHeaderLine_);
    Emit("\n");
  } else {
    Emit(endsInLineEnd ? "\n" : "\n\n");
  }
  open_ = false;
  headerOpen_ = false;
  atLineStart_ = true;
  heldMarks_ = 0;
  heldFromLetters_ = 0;
  pendingCr_ = false;
}

void LfLineEndsSink::Write(std::string_view bytes) {
  if (bytes.empty()) return;
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  if (pendingCr_) {
    pendingCr_ = false;
    if (data[0] != '\n') target_.Write("\r");
  }
  std::size_t pos = 0;
  std::size_t runStart = 0;
  for (;;) {
    const void* found = std::memchr(data + pos, '\n', size - pos);
    if (found == nullptr) break;
    const auto lineEnd = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    if (lineEnd > runStart && data[lineEnd - 1] == '\r') {
      target_.Write(std::string_view(data + runStart, lineEnd - 1 - runStart));
      runStart = lineEnd;
    }
    pos = lineEnd + 1;
    // The last byte is then an LF, so the CR test below fails and the final run, LF included, is
    // written after the loop.
    if (pos == size) break;
  }
  std::size_t end = size;
  if (data[size - 1] == '\r') {
    pendingCr_ = true;
    --end;
  }
  if (end > runStart) target_.Write(std::string_view(data + runStart, end - runStart));
}

void LfLineEndsSink::WriteHeldCr() {
  if (pendingCr_) target_.Write("\r");
  pendingCr_ = false;
}

std::string MaildirStem(std::int64_t sendSeconds, std::string_view emlName) {
  constexpr std::string_view kEml = ".eml";
  // Takes off one ending, in lower case only: 1046784243 and "a.eml" give "1046784243.a", while
  // "a.EML" keeps its ending.
  if (emlName.ends_with(kEml)) emlName.remove_suffix(kEml.size());
  std::string stem = Format("%lld.", static_cast<long long>(sendSeconds < 0 ? 0 : sendSeconds));
  stem += emlName;
  return stem;
}

std::string_view MaildirInfo(bool windows) { return windows ? ".filcabex!2,S" : ".filcabex:2,S"; }

std::string MaildirFileName(std::int64_t sendSeconds, std::string_view emlName, bool windows) {
  std::string name = MaildirStem(sendSeconds, emlName);
  name += MaildirInfo(windows);
  return name;
}

}  // namespace filcabex
