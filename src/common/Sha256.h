#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// SHA-256 over Qt Core's hash. Digests are lower-case hex.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    // Finishes the digest; the object starts over afterwards.
    std::string hexDigest();

    static std::string hex(std::string_view bytes);
    static std::string hex(const std::vector<std::uint8_t>& bytes);
    // Streams the file; nothing when it cannot be read.
    static std::optional<std::string> hexOfFile(const std::filesystem::path& file);

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

} // namespace hv
