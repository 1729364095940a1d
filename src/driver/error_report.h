// The lines on standard error that say why a file could not be opened,
// made, written or removed: "filcabex: PATH: REASON", REASON the system's
// text for the error ("No such file or directory") or the converter's own
// ("not a PFC store"). Standard output keeps its own messages as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/byte_io.h"
#include "common/console_messages.h"
#include "common/file_system.h"

namespace filcabex {

inline void PrintError(ByteSink& errors, const std::string& path, std::string_view reason) {
  if (reason.empty()) reason = kUnknownReason;
  Print(errors, kErrorLine, path.c_str(), static_cast<int>(reason.size()), reason.data());
}

// `count` as the lines say it, and the noun after it in the number the
// count asks for: ("mail", 1) and ("mail", 2) give "mail" and "mails".
inline unsigned Count(std::uint64_t count) { return static_cast<unsigned>(count); }
inline std::string Noun(std::uint64_t count, std::string_view noun) {
  std::string word(noun);
  if (count != 1) word += 's';
  return word;
}

// The lines on what the cleaning of directory `where` found.
inline void PrintLeftovers(ByteSink& errors, const std::string& where, const LeftoverFiles& found) {
  if (found.removed > 0) {
    Print(errors, kLeftoversRemoved, where.c_str(), Count(found.removed), Noun(found.removed, "file").c_str());
  }
  if (found.ofOtherRuns > 0) {
    Print(errors, kLeftoversOfOtherRuns, where.c_str(), Count(found.ofOtherRuns),
          Noun(found.ofOtherRuns, "file").c_str());
  }
}

// The line for a read of the store `store` that failed in the record of
// MainTOC item `item`.
inline void PrintReadFailure(ByteSink& errors, const std::string& store, std::int32_t item,
                             const ReadFailure& failure) {
  const std::string_view reason = failure.reason.empty() ? std::string_view(kUnknownReason) : failure.reason;
  Print(errors, kStoreReadFailed, store.c_str(), static_cast<unsigned long long>(failure.position),
        static_cast<int>(item), static_cast<int>(reason.size()), reason.data());
}

}  // namespace filcabex
