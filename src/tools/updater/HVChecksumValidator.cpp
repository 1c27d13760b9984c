/*
 * Hashes one file with plain POSIX reads and compares the lower-case hex SHA-256 with the expected
 * text. isValid runs calculateChecksum each time it is called. calculateChecksum sets
 * calculatedChecksum_ only after reading the whole file; on an open or read error it leaves the
 * member untouched. So on a first call an unreadable file makes isValid return false.
 */
#include "tools/updater/HVChecksumValidator.h"

#include "common/Sha256.h"
#include "tools/updater/HVUpdaterUtils.h"
#include "tools/updater/protocol/HVUpdaterLog.h"

#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace hv {

namespace {

// Every read reuses one heap buffer of this size, so memory use stays the same however large the
// package is.
constexpr std::size_t kReadSize = 1024 * 1024;

} // namespace

HVChecksumValidator::HVChecksumValidator(std::filesystem::path filePath, std::string checksumToValidate)
    : filePath_(std::move(filePath)), checksumToValidate_(std::move(checksumToValidate)) {}

bool HVChecksumValidator::isValid() {
    calculateChecksum();
    return calculatedChecksum_ && *calculatedChecksum_ == checksumToValidate_;
}

void HVChecksumValidator::calculateChecksum() {
    updaterlog::info(QStringLiteral("[HVChecksumValidator]: Calculating checksum of ") +
                     HVUpdaterUtils::fileUrlText(filePath_));
    const int fd = ::open(filePath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        updaterlog::error(QStringLiteral("[HVChecksumValidator]: Cannot open file: ") +
                          QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    Sha256 digest;
    auto buffer = std::make_unique<char[]>(kReadSize);
    bool readFailed = false;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.get(), kReadSize);
        if (got > 0) {
            digest.update(buffer.get(), static_cast<std::size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            readFailed = true;
            updaterlog::error(QStringLiteral("[HVChecksumValidator]: Cannot read file: ") +
                              QString::fromLocal8Bit(std::strerror(errno)));
            break;
        }
    }
    ::close(fd);
    if (readFailed) {
        return; // a partly read file has no checksum
    }
    calculatedChecksum_ = digest.hexDigest();
    updaterlog::info(QStringLiteral("[HVChecksumValidator]: Checksum was calculated to ") +
                     QString::fromStdString(*calculatedChecksum_));
}

} // namespace hv
