// Mounts made for one test, among them a FUSE file system whose server never answers.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

namespace vorq::testkit {

// A mount made for one test; unmounted with MNT_DETACH when the test ends, however it ends.
class TestMount {
 public:
  TestMount(const char* source, const std::string& dir, const char* type, unsigned long flags,
            const char* data = nullptr)
      : dir_(dir) {
    if (::mount(source, dir.c_str(), type, flags, data) != 0) error_ = errno;
  }
  ~TestMount() {
    if (!error_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  int error() const { return error_; }

 private:
  std::string dir_;
  int error_ = 0;
};

// A FUSE file system whose server never answers: each request to it waits until the
// server's end of /dev/fuse is closed (Stop), and then fails.
class SilentFuse {
 public:
  SilentFuse() : server_(::open("/dev/fuse", O_RDWR | O_CLOEXEC)), error_(server_ < 0 ? errno : 0) {}
  ~SilentFuse() { Stop(); }
  void Mount(const std::string& dir) {
    if (error_) return;
    const std::string options = "fd=" + std::to_string(server_) + ",rootmode=40000,user_id=0,group_id=0,allow_other";
    mount_.emplace("silent", dir, "fuse.silent", MS_NOSUID | MS_NODEV, options.c_str());
    error_ = mount_->error();
  }
  void Stop() {
    if (server_ >= 0) ::close(std::exchange(server_, -1));
  }
  int error() const { return error_; }

 private:
  int server_;
  int error_;
  std::optional<TestMount> mount_;
};

}  // namespace vorq::testkit
