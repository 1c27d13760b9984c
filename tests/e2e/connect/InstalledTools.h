#pragma once

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace hv::e2e {

// The tools as the package installs them, in a folder of /tmp every user may pass through and read:
// HalvernHelper setuid root for the helper's group (04750), the other programs copied beside it (a
// program finds its companions beside its own file, so links back into the build would not do), and
// the service's CA. Removed again with the object.
class InstalledTools {
public:
    static constexpr auto kOpen = std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                  std::filesystem::perms::others_exec;

    ~InstalledTools() {
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    // A fatal test failure when it cannot be made.
    void make(gid_t group, const std::filesystem::path& caFile) {
        namespace fs = std::filesystem;
        char pattern[] = "/tmp/hv-e2e-installed-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::permissions(dir_, kOpen);
        fs::create_directories(libexec());
        fs::permissions(libexec(), kOpen);
        const fs::path built = fs::path(HALVERN_BINARY_DIR) / "libexec/halvern";
        for (const char* program :
             {"HalvernHelper", "HalvernDNSHelper", "HalvernUpdater", "wg", "wg-quick", "networksetup"}) {
            fs::copy_file(fs::canonical(built / program), libexec() / program);
            fs::permissions(libexec() / program, kOpen);
        }
        ASSERT_EQ(::chown((libexec() / "HalvernHelper").c_str(), 0, group), 0);
        ASSERT_EQ(::chmod((libexec() / "HalvernHelper").c_str(), 04750), 0);
        fs::copy_file(caFile, this->caFile());
        fs::permissions(this->caFile(),
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    std::filesystem::path folder() const { return dir_; }
    std::filesystem::path libexec() const { return dir_ / "libexec/halvern"; }
    std::filesystem::path caFile() const { return dir_ / "ca.pem"; }

private:
    std::filesystem::path dir_;
};

} // namespace hv::e2e
