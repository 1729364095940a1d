// The opened file of a result, for tests that check it with the file itself.
#pragma once

#include <memory>

#include "common/file_status.h"

namespace filcabex {

// The file opened, or null (its reason dropped) where it could not be.
template <typename T>
std::unique_ptr<T> OrNull(FileResult<std::unique_ptr<T>> result) {
  if (!result.Ok()) return nullptr;
  return std::move(result).Value();
}

}  // namespace filcabex
