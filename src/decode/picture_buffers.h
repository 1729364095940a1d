// Picture memory kept from one record for the next.
//
// The data pieces of a record's pictures are strings of their own. When a
// record is emptied for the next one, their memory goes here, up to
// kKeptBytes, and the next pictures take it back: a store full of pictures
// does not allocate and release the same memory for every mail. The store
// reader owns one and hands it to ResetMailRecord (decode/mail_record.h),
// which moves a record's picture pieces here; a MailRecord holds no
// PictureBuffers of its own.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace filcabex {

class PictureBuffers {
 public:
  // At most this much memory is kept, unless less is asked for.
  static constexpr std::size_t kKeptBytes = 4 * 1024 * 1024;

  explicit PictureBuffers(std::size_t keptBytes = kKeptBytes) : keptBytes_(keptBytes) {}

  // An empty string, with the memory of an earlier picture piece where
  // there is one.
  std::string Take() {
    if (spare_.empty()) return std::string();
    std::string buffer = std::move(spare_.back());
    spare_.pop_back();
    kept_ -= buffer.capacity();
    return buffer;
  }
  // Keeps the memory of `buffer`, emptied, while there is room for it.
  void Keep(std::string&& buffer) {
    if (kept_ + buffer.capacity() > keptBytes_) return;
    kept_ += buffer.capacity();
    buffer.clear();
    spare_.push_back(std::move(buffer));
  }

 private:
  std::size_t keptBytes_;
  std::vector<std::string> spare_;
  std::size_t kept_ = 0;
};

}  // namespace filcabex
