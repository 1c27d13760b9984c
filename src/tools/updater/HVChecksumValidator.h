#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace hv {

// Hashes one file (SHA-256, lower-case hex) and compares it with the expected text exactly: an
// expected checksum in capitals, or any placeholder, never matches. There is no value that skips the
// check. Blocking; callers run it off the event loop.
class HVChecksumValidator {
public:
    HVChecksumValidator(std::filesystem::path filePath, std::string checksumToValidate);

    const std::filesystem::path& filePath() const { return filePath_; }
    const std::string& checksumToValidate() const { return checksumToValidate_; }
    const std::optional<std::string>& calculatedChecksum() const { return calculatedChecksum_; }

    bool isValid();

private:
    void calculateChecksum();

    std::filesystem::path filePath_;
    std::string checksumToValidate_;
    std::optional<std::string> calculatedChecksum_;
};

} // namespace hv
