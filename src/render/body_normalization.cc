#include "render/body_normalization.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "common/console_messages.h"
#include "common/text.h"

namespace filcabex {
namespace {

constexpr char kLineMark7F = '\x7F';
constexpr std::string_view kPreOpen = "<PRE>";
constexpr std::string_view kPreClose = "</PRE>";
constexpr std::string_view kHtmlOpen = "<HTML>";
constexpr std::string_view kHtmlClose = "</HTML>";
constexpr std::string_view kDoctype = "<!DOCTYPE HTML";
constexpr std::string_view kBreakTag = "<BR>";

// Finds the next occurrence of one marker for positions that only move
// forward. The last hit is remembered and the text is searched again only
// once the position has passed it, so a marker that is rare or missing is
// not looked for over the whole rest of the text at every span.
class MarkerCursor {
 public:
  MarkerCursor(std::string_view text, std::string_view marker) : text_(text), marker_(marker) {}

  // First occurrence at or after `from` (kNotFound when there is none);
  // `from` must not be smaller than in the call before.
  std::size_t NextFrom(std::size_t from) {
    if (!searched_ || (found_ != kNotFound && from > found_)) {
      found_ = FindNoCase(text_, marker_, from);
      searched_ = true;
    }
    return found_;
  }

 private:
  std::string_view text_;
  std::string_view marker_;
  std::size_t found_ = kNotFound;
  bool searched_ = false;
};

// The bytes the survey and the converters act on; every other byte is
// copied, so runs of them are skipped in a tight loop.
constexpr std::array<bool, 256> MakeActive() {
  std::array<bool, 256> active{};
  active['\r'] = active['\n'] = active['<'] = active[0x7F] = true;
  return active;
}
constexpr std::array<bool, 256> kActive = MakeActive();

// Whether a PRE tag can begin at i, which holds '<': most tags of a text
// are told apart by the byte after the '<'.
bool MayBePreTag(std::string_view text, std::size_t i) {
  if (i + 1 >= text.size()) return false;
  const unsigned char next = LowerAscii(static_cast<unsigned char>(text[i + 1]));
  return next == 'p' || next == '/';
}

std::size_t SkipInactive(std::string_view text, std::size_t i) {
  while (i < text.size() && !kActive[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

// Both converters in one walk; they differ only in what CR LF, a lone CR
// and 0x7F turn into. Ordinary stretches are appended in one piece.
void ConvertSpan(std::string_view span, std::string& output, bool insertBr) {
  std::size_t plainFrom = 0;
  std::size_t i = 0;
  while ((i = SkipInactive(span, i)) < span.size()) {
    const char c = span[i];
    std::string_view replacement;
    std::size_t consumed = 1;
    if (c == '\r') {
      if (i + 1 < span.size() && span[i + 1] == '\n') {
        consumed = 2;
        replacement = insertBr ? "<br>\r\n" : "\r\n";
      } else {
        replacement = insertBr ? "\r\n" : "";
      }
    } else if (c == '\n') {
      replacement = "\r\n";
    } else if (c == kLineMark7F) {
      replacement = insertBr ? "<br>\r\n" : "\r\n";
    } else if (c == '<' && MayBePreTag(span, i) && StartsWithNoCase(span, i, kPreOpen)) {
      consumed = kPreOpen.size();
    } else if (c == '<' && MayBePreTag(span, i) && StartsWithNoCase(span, i, kPreClose)) {
      consumed = kPreClose.size();
    } else {
      ++i;
      continue;
    }
    output.append(span.substr(plainFrom, i - plainFrom));
    output.append(replacement);
    i += consumed;
    plainFrom = i;
  }
  output.append(span.substr(plainFrom));
}

struct SizeSurvey {
  std::int64_t total = 0;
  bool preTagSeen = false;
};

// Predicts how much the rewrite adds: each line mark is counted at the
// most any converter makes of it, each PRE tag by what its removal saves.
SizeSurvey SurveyHtml(std::string_view text) {
  SizeSurvey survey;
  std::size_t i = 0;
  while ((i = SkipInactive(text, i)) < text.size()) {
    const char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') {
        survey.total += 4;
        i += 2;
      } else {
        survey.total += 1;
        ++i;
      }
    } else if (c == '\n') {
      survey.total += 1;
      ++i;
    } else if (c == kLineMark7F) {
      survey.total += 5;
      ++i;
    } else if (c == '<' && MayBePreTag(text, i) && StartsWithNoCase(text, i, kPreOpen)) {
      survey.total -= static_cast<std::int64_t>(kPreOpen.size());
      survey.preTagSeen = true;
      i += kPreOpen.size();
    } else if (c == '<' && MayBePreTag(text, i) && StartsWithNoCase(text, i, kPreClose)) {
      survey.total -= static_cast<std::int64_t>(kPreClose.size());
      survey.preTagSeen = true;
      i += kPreClose.size();
    } else {
      ++i;
    }
  }
  return survey;
}

}  // namespace

void ConvertSpanKeepBreaks(std::string_view span, std::string& output) {
  ConvertSpan(span, output, false);
}

void ConvertSpanInsertBr(std::string_view span, std::string& output) {
  ConvertSpan(span, output, true);
}

std::string NormalizedPlainText(std::string_view text) {
  const auto marks = static_cast<std::size_t>(std::count(text.begin(), text.end(), kLineMark7F));
  if (marks == 0) return std::string(text);
  std::string converted;
  converted.reserve(text.size() + marks);
  std::size_t from = 0;
  for (std::size_t mark = text.find(kLineMark7F); mark != std::string_view::npos;
       mark = text.find(kLineMark7F, from)) {
    converted.append(text.substr(from, mark - from));
    converted.append("\r\n");
    from = mark + 1;
  }
  converted.append(text.substr(from));
  return converted;
}

std::string NormalizedHtmlText(std::string_view text, ByteSink& console) {
  const SizeSurvey survey = SurveyHtml(text);
  if (survey.total == 0 && !survey.preTagSeen) return std::string(text);
  const std::int64_t estimate = static_cast<std::int64_t>(text.size()) + survey.total + 1;

  std::string output;
  if (estimate > 0) output.reserve(static_cast<std::size_t>(estimate));

  MarkerCursor htmlOpen(text, kHtmlOpen);
  MarkerCursor htmlClose(text, kHtmlClose);
  MarkerCursor doctype(text, kDoctype);
  MarkerCursor breakTag(text, kBreakTag);

  std::size_t r = 0;
  while (r < text.size()) {
    std::size_t end = text.size();
    if (StartsWithNoCase(text, r, kHtmlOpen)) {
      const std::size_t close = htmlClose.NextFrom(r);
      const std::size_t doc = doctype.NextFrom(r);
      if (doc != kNotFound && (close == kNotFound || doc < close)) {
        end = doc;
      } else if (close != kNotFound) {
        end = close + kHtmlClose.size();
      }
    } else if (StartsWithNoCase(text, r, kDoctype)) {
      // From here on the text is taken to be a document of its own that
      // must reach the reader exactly as it was stored.
      output.append(text.substr(r));
      break;
    } else {
      end = std::min({htmlOpen.NextFrom(r), doctype.NextFrom(r), text.size()});
    }

    const std::string_view span = text.substr(r, end - r);
    if (breakTag.NextFrom(r) < end) {
      ConvertSpanKeepBreaks(span, output);
    } else {
      ConvertSpanInsertBr(span, output);
    }
    r = end;
  }

  const auto needed = static_cast<std::int64_t>(output.size()) + 1;
  if (needed > estimate) {
    console.Write(kBufferOverflow);
  }
  return output;
}

}  // namespace filcabex
