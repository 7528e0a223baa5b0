// file_guard: owns a C stream and closes it when it goes out of scope, on every way out of a
// function (early returns and exceptions alike). A close whose result matters is made explicitly
// through release(). Not shared between threads.
#pragma once

#include <cstdio>

namespace io {

class FileGuard {
 public:
  FileGuard() = default;
  explicit FileGuard(FILE* f) : file_(f) {}
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;
  ~FileGuard() {
    if (file_) std::fclose(file_);
  }
  FILE* get() const { return file_; }
  explicit operator bool() const { return file_ != nullptr; }
  // Hands the stream to the caller, who closes it.
  FILE* release() {
    FILE* f = file_;
    file_ = nullptr;
    return f;
  }

 private:
  FILE* file_ = nullptr;
};

}  // namespace io
