#include "common/disk_file_source.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

namespace filcabex {
namespace {

constexpr std::size_t kReadBufferSize = 256 * 1024;
// Reads of this size or more that the buffer does not hold skip it: one
// copy fewer for every large value, such as a picture.
constexpr std::size_t kDirectReadSize = 32 * 1024;
// What the read buffer takes after a jump.
constexpr std::size_t kJumpReadSize = 16 * 1024;

// Reads through a buffer of its own. A seek inside the bytes already
// buffered costs nothing; the file is only positioned again when a read
// needs bytes the buffer does not hold. What a read still needs beyond the
// buffered bytes goes straight into the caller's memory when it is
// kDirectReadSize (32 KiB) or more; smaller reads fill the buffer first:
// 16 KiB after a jump, twice as much at each fill that goes on from there,
// up to the whole buffer (256 KiB).
class FileSource final : public ByteSource {
 public:
  explicit FileSource(disk::FileHandle file) : file_(std::move(file)), buffer_(kReadBufferSize) {
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);
  }
  std::size_t Read(void* into, std::size_t count) override {
    if (Failure()) return 0;
    char* out = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < count) {
      if (position_ >= bufferStart_ && position_ < bufferStart_ + bufferSize_) {
        const std::size_t at = static_cast<std::size_t>(position_ - bufferStart_);
        const std::size_t n = std::min(count - done, bufferSize_ - at);
        std::memcpy(out + done, buffer_.data() + at, n);
        done += n;
        position_ += n;
        continue;
      }
      if (count - done >= kDirectReadSize) {
        if (!PositionFile()) break;
        const std::size_t wanted = count - done;
        const std::size_t n = std::fread(out + done, 1, wanted, file_.get());
        filePosition_ += n;
        done += n;
        position_ += n;
        if (n < wanted) NoteReadError();
        break;
      }
      if (!Fill(count - done)) break;
    }
    return done;
  }
  bool Seek(std::uint64_t position) override {
    if (position > static_cast<std::uint64_t>(INT64_MAX)) return false;
    position_ = position;
    return true;
  }
  std::uint64_t Position() const override { return position_; }
  // Values that fit the buffer are handed out from it; the buffer is filled
  // from the position first when it does not hold them.
  bool ReadView(std::size_t count, std::string_view& view) override {
    if (Failure()) return false;
    if (!Buffered(count)) {
      if (count >= kDirectReadSize || !Fill(count) || !Buffered(count)) return false;
    }
    view = std::string_view(buffer_.data() + (position_ - bufferStart_), count);
    position_ += count;
    return true;
  }
  std::uint64_t Size() override {
    if (!size_) {
      size_ = 0;
      if (disk::SeekFile(file_.get(), 0, SEEK_END)) size_ = disk::TellFile(file_.get());
      filePosition_ = *size_;
    }
    return *size_;
  }

 private:
  bool Buffered(std::size_t count) const {
    return position_ >= bufferStart_ && position_ - bufferStart_ <= bufferSize_ &&
           bufferSize_ - (position_ - bufferStart_) >= count;
  }
  // Fills the buffer from the position with at least `wanted` bytes where
  // the file holds them. After a jump (as to a kept mail decoded again) a
  // few pages are enough, and each fill that goes on from there takes
  // twice as many, up to the whole buffer: a record read on its own costs
  // at most about twice its size, a walk through the file whole buffers.
  bool Fill(std::size_t wanted) {
    const bool jump = filePosition_ != position_;
    if (!PositionFile()) return false;
    fillSize_ = jump ? kJumpReadSize : std::min(2 * fillSize_, buffer_.size());
    const std::size_t size = std::min(std::max(wanted, fillSize_), buffer_.size());
    bufferStart_ = position_;
    bufferSize_ = std::fread(buffer_.data(), 1, size, file_.get());
    filePosition_ += bufferSize_;
    if (bufferSize_ < size && NoteReadError()) {
      // The bytes before the failing one are not handed out either.
      bufferSize_ = 0;
      return false;
    }
    return bufferSize_ > 0;
  }
  bool PositionFile() {
    if (filePosition_ == position_) return true;
    errno = 0;
    if (!disk::SeekFile(file_.get(), position_, SEEK_SET)) {
      FailHere();
      return false;
    }
    filePosition_ = position_;
    return true;
  }
  // After a short read: whether the file failed rather than ended; if so,
  // the failure is kept, at the byte that could not be read.
  bool NoteReadError() {
    if (!std::ferror(file_.get())) return false;
    std::clearerr(file_.get());
    FailAt(filePosition_);
    return true;
  }
  void FailHere() { FailAt(position_); }
  void FailAt(std::uint64_t position) {
    const int error = errno != 0 ? errno : EIO;
    Fail(position, std::generic_category().message(error));
    // Where the file stands after a failure is not known.
    filePosition_ = UINT64_MAX;
  }

  disk::FileHandle file_;
  std::vector<char> buffer_;
  std::uint64_t bufferStart_ = 0;
  std::size_t bufferSize_ = 0;
  std::uint64_t position_ = 0;      // where the next read starts
  std::uint64_t filePosition_ = 0;  // where the file stands
  std::size_t fillSize_ = kReadBufferSize;  // what the last fill asked for
  std::optional<std::uint64_t> size_;
};

}  // namespace

std::unique_ptr<ByteSource> MakeDiskFileSource(disk::FileHandle file) {
  return std::make_unique<FileSource>(std::move(file));
}

}  // namespace filcabex
