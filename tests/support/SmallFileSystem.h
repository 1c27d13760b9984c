#pragma once

#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

// A tmpfs of a few kilobytes mounted over a folder for the life of the object: a disk that fills up,
// for the tests of what a full disk does. Only root can mount; `why` says what stood in the way.
class SmallFileSystem {
public:
    SmallFileSystem(const std::filesystem::path& at, const char* size = "64k") : at_(at) {
        if (::geteuid() != 0) {
            why_ = "needs root to mount a small file system";
            return;
        }
        std::filesystem::create_directories(at_);
        if (::mount("tmpfs", at_.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0) {
            why_ = "cannot mount tmpfs here";
        }
    }
    ~SmallFileSystem() {
        if (why_.empty()) {
            ::umount2(at_.c_str(), MNT_DETACH);
        }
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    // Empty once it is mounted.
    const std::string& why() const { return why_; }

private:
    std::filesystem::path at_;
    std::string why_;
};
