// The outcome of an operation on a file (or on what a sink writes to), with
// the reason of a failure in the same value: the system's text for it ("No
// such file or directory", "Permission denied", ...), as the reports on
// standard error quote it. Nothing is left behind to be asked for later.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace filcabex {

// Done, or failed for a reason.
class [[nodiscard]] FileStatus {
 public:
  // Done.
  FileStatus() = default;
  static FileStatus Failed(std::string reason) { return FileStatus(std::move(reason)); }

  bool Ok() const { return ok_; }
  // Empty when done.
  const std::string& Reason() const { return reason_; }

 private:
  explicit FileStatus(std::string reason) : reason_(std::move(reason)), ok_(false) {}

  std::string reason_;
  bool ok_ = true;
};

// A value (an opened file), or the reason why there is none.
template <typename T>
class [[nodiscard]] FileResult {
 public:
  // Not explicit, so that an operation returns its value, or its failure,
  // as it stands. A value is never a null pointer; `failure` is one that
  // failed.
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U&&, T>>>
  FileResult(U&& value) : value_(std::forward<U>(value)) {}
  FileResult(FileStatus failure) : reason_(failure.Reason()) {}

  bool Ok() const { return value_.has_value(); }
  // Empty when there is a value.
  const std::string& Reason() const { return reason_; }
  // The outcome without the value.
  FileStatus Status() const { return Ok() ? FileStatus() : FileStatus::Failed(reason_); }
  // The value; only when Ok().
  T& Value() & { return *value_; }
  T&& Value() && { return std::move(*value_); }

 private:
  std::optional<T> value_;
  std::string reason_;
};

}  // namespace filcabex
