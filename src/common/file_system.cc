/*
 * Recognises missing write permission by comparing whole message texts, so a reason with anything
 * added does not match.
 */
#include "common/file_system.h"

#include <cerrno>
#include <system_error>

namespace filcabex {

bool IsReadOnlyReason(std::string_view reason) {
  const auto text = [](int number) { return std::generic_category().message(number); };
  return reason == text(EROFS) || reason == text(EACCES) || reason == text(EPERM);
}

}  // namespace filcabex
