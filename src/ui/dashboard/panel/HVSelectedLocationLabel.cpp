#include "ui/dashboard/panel/HVSelectedLocationLabel.h"

namespace hv::ui {

namespace {
QString text(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}
} // namespace

QString HVSelectedLocationLabel::stateAndCountry(const std::optional<std::string>& state,
                                                 const std::optional<std::string>& countryCode) {
    return text(state) + QStringLiteral(", ") + text(countryCode);
}

HVSelectedLocationContent
HVSelectedLocationLabel::forChoice(const std::optional<HVVPNManagerConfig>& config,
                                   const std::optional<HVAutomaticSelectedServer>& automaticServer,
                                   TunnelStatus status, bool stateSelection) {
    HVSelectedLocationContent content;
    if (config && config->isAutomatic) {
        content.automatic = true;
        if (status != TunnelStatus::active) {
            // Before the tunnel is up the automatic choice is not known yet, whatever was used last.
            content.text = QString::fromLatin1(fastest);
            content.imageName = QString::fromLatin1(automaticImage);
            return content;
        }
        content.text = QString::fromLatin1(fastest);
        if (automaticServer) {
            if (stateSelection && automaticServer->state)
                content.text = stateAndCountry(automaticServer->state, automaticServer->countryCode);
            else if (!stateSelection && automaticServer->countryName)
                content.text = text(automaticServer->countryName);
            content.flagCode = text(automaticServer->countryCode);
        }
        content.badgeVisible = true;
        return content;
    }
    if (stateSelection)
        content.text = stateAndCountry(config ? config->state : std::nullopt,
                                       config ? config->countryCode : std::nullopt);
    else
        content.text = config ? text(config->countryName) : QString();
    content.flagCode = config ? text(config->countryCode) : QString();
    // A location the user chose is not an automatic choice: an "Auto" badge left from one would say it is.
    content.badgeVisible = false;
    return content;
}

HVSelectedLocationContent HVSelectedLocationLabel::forAutomaticServer(const HVAutomaticSelectedServer& server,
                                                                      bool stateSelection) {
    HVSelectedLocationContent content;
    content.automatic = true;
    content.text =
        stateSelection ? stateAndCountry(server.state, server.countryCode) : text(server.countryName);
    content.flagCode = text(server.countryCode);
    content.badgeVisible = true;
    return content;
}

} // namespace hv::ui
