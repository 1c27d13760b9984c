#include "common/Sha256.h"

#include <QCryptographicHash>
#include <fstream>

namespace hv {

// Qt's own hash: the application and the updater link Qt Core anyway, and a crypto library loaded at
// every start only for this would cost the window's first paint its symbol binding.
struct Sha256::Ctx {
    QCryptographicHash hash{QCryptographicHash::Sha256};
};

Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) {}
Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    if (size > 0)
        ctx_->hash.addData(QByteArrayView(static_cast<const char*>(data), static_cast<qsizetype>(size)));
}

std::string Sha256::hexDigest() {
    const QByteArray digest = ctx_->hash.result().toHex();
    ctx_->hash.reset();
    return digest.toStdString();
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
