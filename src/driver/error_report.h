// The lines on standard error that say why a file could not be opened,
// made, written or removed: "filcabex: PATH: REASON", REASON the system's
// text for the error ("No such file or directory") or the converter's own
// ("not a PFC store"). Standard output keeps its own messages as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/byte_io.h"
#include "common/file_system.h"
#include "common/console_messages.h"

namespace filcabex {

inline void PrintError(ByteSink& errors, const std::string& path, std::string_view reason) {
  if (reason.empty()) reason = kUnknownReason;
  Print(errors, kErrorLine, path.c_str(), static_cast<int>(reason.size()), reason.data());
}

// The lines on what the cleaning of directory `where` found.
inline void PrintLeftovers(ByteSink& errors, const std::string& where, const LeftoverFiles& found) {
  const auto files = [](std::size_t n) { return n == 1 ? "file" : "files"; };
  if (found.removed > 0) {
    Print(errors, kLeftoversRemoved, where.c_str(), static_cast<unsigned>(found.removed), files(found.removed));
  }
  if (found.ofOtherRuns > 0) {
    Print(errors, kLeftoversOfOtherRuns, where.c_str(), static_cast<unsigned>(found.ofOtherRuns),
          files(found.ofOtherRuns));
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
