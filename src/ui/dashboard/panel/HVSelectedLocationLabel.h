#pragma once
// What the selected-location button shows for the chosen location, the last automatic choice, the
// tunnel status and the state-selection setting.

#include "vpn/HVAutomaticSelectedServer.h"
#include "vpn/HVVPNManagerConfig.h"
#include "vpn/TunnelStatus.h"

#include <QString>
#include <optional>

namespace hv::ui {

struct HVSelectedLocationContent {
    QString text;
    // The picture beside the text: a named image when set, else the flag of `flagCode` (none for an
    // empty code).
    QString imageName;
    QString flagCode;
    // Whether the automatic-choice badge shows; unset leaves it as it is.
    std::optional<bool> badgeVisible;
    // Whether the content came from an automatic choice.
    bool automatic = false;

    friend bool operator==(const HVSelectedLocationContent&, const HVSelectedLocationContent&) = default;
};

class HVSelectedLocationLabel {
public:
    static constexpr const char* fastest = "Fastest";
    static constexpr const char* automaticImage = "selected_automatic";

    // The content for the location chosen now.
    static HVSelectedLocationContent
    forChoice(const std::optional<HVVPNManagerConfig>& config,
              const std::optional<HVAutomaticSelectedServer>& automaticServer, TunnelStatus status,
              bool stateSelection);
    // The content for a newly published automatic choice, whatever the tunnel is doing.
    static HVSelectedLocationContent forAutomaticServer(const HVAutomaticSelectedServer& server,
                                                        bool stateSelection);

private:
    static QString placeName(const std::optional<std::string>& state,
                             const std::optional<std::string>& countryCode,
                             const std::optional<std::string>& countryName);
    static QString automaticText(const HVAutomaticSelectedServer& server, bool stateSelection);
};

} // namespace hv::ui
