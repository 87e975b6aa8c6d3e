// OpenImageIO's file access on a descriptor the tool opened itself, keeping
// the first failure's errno: the encoders do not all pass a failed write on
// (JPEG's ignores it), so whether the file is whole is asked of this.
#pragma once

#include <OpenImageIO/filesystem.h>

#include <atomic>
#include <string>

namespace codecs {

class FdProxy final : public OIIO::Filesystem::IOProxy {
 public:
  // `fd` stays the caller's to close.
  FdProxy(int fd, const std::string& name, Mode mode);

  const char* proxytype() const override { return "fd"; }
  size_t read(void* buf, size_t size) override;
  size_t write(const void* buf, size_t size) override;
  size_t pread(void* buf, size_t size, int64_t offset) override;
  size_t pwrite(const void* buf, size_t size, int64_t offset) override;
  size_t size() const override;

  // errno of the first failed call, 0 when all went well.
  int failure() const noexcept { return failure_.load(); }

 private:
  void Fail(int err) const noexcept;
  int fd_;
  mutable std::atomic<int> failure_{0};
};

}  // namespace codecs
