#include "common/Sha256.h"

#include "common/Hex.h"

#include <fstream>
#include <openssl/evp.h>
#include <stdexcept>

namespace hv {

struct Sha256::Ctx {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Ctx() { EVP_MD_CTX_free(md); }
    void reset() {
        if (!md || EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("SHA-256 unavailable");
    }
};

Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) {
    ctx_->reset();
}
Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    if (size > 0)
        EVP_DigestUpdate(ctx_->md, data, size);
}

std::string Sha256::hexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_->md, digest, &length);
    ctx_->reset();
    return hexEncode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string Sha256::hex(std::string_view bytes) {
    Sha256 h;
    h.update(bytes);
    return h.hexDigest();
}

std::string Sha256::hex(const std::vector<std::uint8_t>& bytes) {
    Sha256 h;
    h.update(bytes.data(), bytes.size());
    return h.hexDigest();
}

std::optional<std::string> Sha256::hexOfFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    Sha256 h;
    char buffer[64 * 1024];
    while (in) {
        in.read(buffer, sizeof buffer);
        h.update(buffer, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad())
        return std::nullopt;
    return h.hexDigest();
}

} // namespace hv
