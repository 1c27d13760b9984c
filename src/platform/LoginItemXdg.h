#pragma once
// Open at login on the Linux desktop: an XDG autostart entry "<identifier>.desktop" in
// $XDG_CONFIG_HOME/autostart that starts this program. Unregistering removes the entry.

#include "platform/LoginItem.h"

#include <filesystem>

namespace hv {

class LoginItemXdg final : public LoginItem {
public:
    // `program` is what the entry starts; by default the running executable.
    explicit LoginItemXdg(std::filesystem::path program = {}, std::filesystem::path autostartDir = {});

    bool setEnabled(const std::string& identifier, bool enabled) override;
    bool isEnabled(const std::string& identifier) const override;

    // The entry's file, or empty when the identifier cannot name a file.
    std::filesystem::path entryFile(const std::string& identifier) const;
    // The entry's text for `program`: TryExec names it, so a session skips the entry once the program
    // is gone, and Exec starts it, quoted as the desktop-entry format asks.
    static std::string entryText(const std::filesystem::path& program);

private:
    std::filesystem::path program_;
    std::filesystem::path dir_;
};

} // namespace hv
