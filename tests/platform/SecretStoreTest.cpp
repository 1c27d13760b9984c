/*
 * Tests the file-backed secret store, which keeps each key in a file of its own inside one folder,
 * and checks that the process-wide store can be swapped for a fake. The fixture gives each test
 * its own root under the temporary directory, named by process id and test name, and wipes it
 * before and after the test, so no test sees another's files. SetUp does not create the folder;
 * the store's first write has to work without it. Only the permissions test makes the folder
 * beforehand, so that it can loosen it first.
 */
#include "platform/SecretStoreFake.h"
#include "platform/SecretStoreFile.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace hv {
namespace {

namespace fs = std::filesystem;

class SecretStoreFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("hv-secrets-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        folder = root / "Halvern" / "secrets";
    }
    void TearDown() override { fs::remove_all(root); }

    // lstat, not stat, so a symbolic link reports its own mode and not its target's. If the call
    // fails, the zeroed struct gives 0.
    static unsigned mode(const fs::path& p) {
        struct stat st {};
        ::lstat(p.c_str(), &st);
        return st.st_mode & 0777;
    }

    fs::path root;
    fs::path folder;
};

TEST_F(SecretStoreFileTest, RoundTripKeepsEmptyValueAndRemoves) {
    SecretStoreFile store(folder);
    EXPECT_FALSE(store.get("authToken"));
    ASSERT_TRUE(store.set("authToken", "secret-1"));
    ASSERT_TRUE(store.set("authToken", "secret-2"));
    EXPECT_EQ(store.get("authToken"), "secret-2");
    ASSERT_TRUE(store.set("authToken", ""));
    EXPECT_EQ(store.get("authToken"), ""); // present, empty: not the same as absent
    std::string binary("a\0b\n", 4);
    ASSERT_TRUE(store.set("wgPrivateKey", binary));
    EXPECT_EQ(SecretStoreFile(folder).get("wgPrivateKey"), binary); // survives a new instance
    EXPECT_TRUE(store.remove("authToken"));
    EXPECT_FALSE(store.get("authToken"));
    EXPECT_TRUE(store.remove("authToken")); // nothing to remove is still success
}

// A folder that already exists with loose permissions must be tightened to 0700 by a write, and
// each secret file must be written as 0600.
TEST_F(SecretStoreFileTest, FolderAndFilesArePrivate) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all); // someone loosened it
    SecretStoreFile store(folder);
    ASSERT_TRUE(store.set("authToken", "t"));
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(mode(store.fileFor("authToken")), 0600u);
    // No temporary files left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    // A file others may read is not trusted.
    ::chmod(store.fileFor("authToken").c_str(), 0644);
    EXPECT_FALSE(store.get("authToken"));
    // Nor a symbolic link planted in its place.
    fs::remove(store.fileFor("authToken"));
    std::ofstream(root / "elsewhere") << "planted";
    ::chmod((root / "elsewhere").c_str(), 0600);
    fs::create_symlink(root / "elsewhere", store.fileFor("authToken"));
    // The link's target is itself 0600, so get has to refuse it for being a link, not for its
    // mode.
    EXPECT_FALSE(store.get("authToken"));
}

// Keys that would name a path outside the folder, the folder itself, a hidden file or an empty
// name must still map to a file directly inside the folder, and each must round-trip its value.
TEST_F(SecretStoreFileTest, KeysCannotLeaveTheFolder) {
    SecretStoreFile store(folder);
    for (std::string key : {"../escape", "..", ".", "a/b", "", ".hidden"}) {
        SCOPED_TRACE(key);
        auto file = store.fileFor(key);
        EXPECT_EQ(file.parent_path(), folder);
        ASSERT_TRUE(store.set(key, "v-" + key));
        EXPECT_EQ(store.get(key), "v-" + key);
    }
    // Nothing may be written one level up, where ../escape would have landed if it were taken as a
    // path.
    EXPECT_FALSE(fs::exists(root / "Halvern" / "escape"));
    // Stored names stay readable by later versions: such a key is kept under its bytes in hex.
    EXPECT_EQ(store.fileFor("a/b\xff").filename(), "x-612f62ff");
    EXPECT_EQ(store.fileFor("authToken").filename(), "authToken");
}

// standard() must return the store that was installed for testing; the test passes nullptr at the
// end so the fake is not left installed.
TEST(SecretStoreStandard, TestsCanReplaceTheProcessStore) {
    auto fake = std::make_shared<SecretStoreFake>();
    SecretStore::setStandardForTesting(fake);
    SecretStore::standard().set("k", "v");
    EXPECT_EQ(fake->get("k"), "v");
    SecretStore::setStandardForTesting(nullptr);
}

} // namespace
} // namespace hv
