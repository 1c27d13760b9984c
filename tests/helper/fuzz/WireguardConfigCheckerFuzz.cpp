// libFuzzer target for the configuration checker: it must never crash, hang or read out of bounds,
// and whatever it accepts must hold only the allowed settings.
#include "tools/helper/WireguardConfigChecker.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto verdict = hv::WireguardConfigChecker::check(text);
    if (verdict.accepted) {
        // Anything accepted is plain printable ASCII in lines, with no hook settings.
        for (char c : text) {
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') ||
                static_cast<unsigned char>(c) >= 0x7f) {
                std::abort();
            }
        }
        std::string lower(text);
        for (char& c : lower) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
        for (const char* banned : {"postup", "postdown", "preup", "predown", "saveconfig", "dns", "table"}) {
            if (lower.find(banned) != std::string::npos) {
                // The words may only appear inside base64 key material, never as a setting name.
                for (std::size_t at = lower.find(banned); at != std::string::npos;
                     at = lower.find(banned, at + 1)) {
                    std::size_t lineStart = lower.rfind('\n', at);
                    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
                    std::size_t eq = lower.find('=', lineStart);
                    if (eq == std::string::npos || eq > at) {
                        std::abort();
                    }
                }
            }
        }
    }
    return 0;
}
