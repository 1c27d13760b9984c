// Verifying a 256 MiB installer package against `sha256sum` on the same file, in one run.
// Prints the ratio (ours / sha256sum); the goal is at most 1.1.
#include "common/Sha256.h"
#include "tools/kit/HVShellExecuter.h"
#include "tools/updater/HVChecksumValidator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Returns the fastest of `rounds` wall times in seconds, which discards runs slowed by other load.
// The start of 1e9 is replaced by any real run.
template <typename F> double bestSeconds(int rounds, F&& f) {
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

} // namespace

int main() {
    namespace fs = std::filesystem;
    std::string folderTemplate = (fs::temp_directory_path() / "hv-checksum-bench-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in the buffer, which is why the template is kept in a
    // mutable string.
    const fs::path folder = ::mkdtemp(folderTemplate.data());
    const fs::path package = folder / "Halvern-bench.pkg";

    constexpr std::size_t kSize = 256u * 1024 * 1024;
    {
        // A fixed seed writes the same content on every run. Each block holds 131072 eight-byte
        // words, 1 MiB, so 256 writes fill kSize.
        std::mt19937_64 random(42);
        std::vector<std::uint64_t> block(1024 * 1024 / sizeof(std::uint64_t));
        std::ofstream out(package, std::ios::binary);
        for (std::size_t written = 0; written < kSize; written += block.size() * sizeof(std::uint64_t)) {
            std::generate(block.begin(), block.end(), random);
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(block.size() * sizeof(std::uint64_t)));
        }
    }

    // Both read the file from the page cache: one untimed pass first gives the expected digest.
    const std::string expected = hv::Sha256::hexOfFile(package).value_or("");
    // The result is collected over all three rounds, so a single failed validation marks the whole
    // run.
    bool allValid = true;
    const double ours =
        bestSeconds(3, [&] { allValid &= hv::HVChecksumValidator(package, expected).isValid(); });
    std::string theirs;
    const double reference = bestSeconds(3, [&] {
        theirs = hv::HVShellExecuter::run({"sha256sum", package.string()}).output;
    });

    fs::remove_all(folder);
    // sha256sum prints the digest before the file name, so agreement means its output starts with
    // the expected digest.
    const bool agree = allValid && theirs.rfind(expected, 0) == 0;
    std::printf("package: 256 MiB\n");
    std::printf("HVChecksumValidator: %.3f s\n", ours);
    std::printf("sha256sum:           %.3f s\n", reference);
    // The ratio is printed whether or not the goal is met. Only disagreeing digests make the exit
    // status 1.
    std::printf("ratio: %.2fx (goal: at most 1.10x) %s\n", ours / reference,
                ours / reference <= 1.10 ? "met" : "MISSED");
    if (!agree) {
        std::printf("the digests disagree\n");
        return 1;
    }
    return 0;
}
