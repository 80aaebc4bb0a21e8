// Random access to a file that never reads, seeks or allocates beyond its end:
// every read names its offset and size and fails with error 62 ("Input past end
// of file") when the file cannot give them.
#pragma once

#include <cstdint>
#include <string>

namespace corv::desk {

class BoundedFile {
 public:
  BoundedFile() = default;
  ~BoundedFile();
  BoundedFile(const BoundedFile&) = delete;
  BoundedFile& operator=(const BoundedFile&) = delete;
  BoundedFile(BoundedFile&& other) noexcept : fd_(other.fd_), size_(other.size_) {
    other.fd_ = -1;
    other.size_ = 0;
  }
  BoundedFile& operator=(BoundedFile&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = other.fd_;
      size_ = other.size_;
      other.fd_ = -1;
      other.size_ = 0;
    }
    return *this;
  }

  // Opens the file for reading; error 53 when it does not exist, else the
  // error of the failed open.
  void open(const std::string& path);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  std::uint64_t size() const { return size_; }

  // `count` bytes from the 0-based offset. Error 62 when they lie beyond the end.
  std::string read(std::uint64_t offset, std::uint64_t count) const;
  // True when count bytes from offset lie inside the file.
  bool holds(std::uint64_t offset, std::uint64_t count) const {
    return offset <= size_ && count <= size_ - offset;
  }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// The file's first `count` bytes, or fewer when it is shorter; empty when it
// cannot be read.
std::string readFileHead(const std::string& path, std::size_t count);

}  // namespace corv::desk
