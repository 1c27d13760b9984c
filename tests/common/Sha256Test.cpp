/*
 * Checks SHA-256 hex digests of text against known ones, then that a file read in several pieces,
 * and text fed in two updates, hash like the same bytes given at once.
 */
#include "common/Sha256.h"

#include "TempDir.h"

#include <fstream>
#include <gtest/gtest.h>

TEST(Sha256, KnownDigestsOfTextAndStreamedFile) {
    EXPECT_EQ(hv::Sha256::hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hv::Sha256::hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    TempDir dir;
    const std::string big(200000, 'a'); // more than one read buffer
    std::ofstream(dir.path / "pkg", std::ios::binary) << big;
    EXPECT_EQ(hv::Sha256::hexOfFile(dir.path / "pkg"), hv::Sha256::hex(big));
    // A file that cannot be opened yields nullopt instead of a digest.
    EXPECT_EQ(hv::Sha256::hexOfFile(dir.path / "missing"), std::nullopt);

    hv::Sha256 incremental;
    incremental.update("a");
    incremental.update("bc");
    EXPECT_EQ(incremental.hexDigest(), hv::Sha256::hex("abc"));
}
