#include "ui/dashboard/panel/HVSelectedLocationLabel.h"

#include "ui/kit/HVSubdivisionNames.h"

namespace hv::ui {

namespace {
QString text(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}
} // namespace

QString HVSelectedLocationLabel::placeName(const std::optional<std::string>& state,
                                           const std::optional<std::string>& countryCode,
                                           const std::optional<std::string>& countryName) {
    // A location without a state is its country, by name: ", AT" names nothing. A state goes by its
    // name as the picker lists it ("CA" under a country reads as Canada), then its country's code.
    if (!state || state->empty())
        return text(countryName);
    return HVSubdivisionNames::name(countryCode.value_or(std::string()), *state) + QStringLiteral(", ") +
           text(countryCode);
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
        if (automaticServer)
            content.text = automaticText(*automaticServer, stateSelection);
        if (content.text.isEmpty())
            content.text = QString::fromLatin1(fastest);
        content.flagCode = automaticServer ? text(automaticServer->countryCode) : QString();
        content.badgeVisible = true;
        return content;
    }
    // A chosen location is named as it was chosen, whichever way the picker lists locations now: a
    // country chosen before states were turned on is still that country, and a state chosen before
    // they were turned off still that state.
    if (config)
        content.text = placeName(config->state, config->countryCode, config->countryName);
    content.flagCode = config ? text(config->countryCode) : QString();
    // A location the user chose is not an automatic choice: an "Auto" badge left from one would say it is.
    content.badgeVisible = false;
    return content;
}

QString HVSelectedLocationLabel::automaticText(const HVAutomaticSelectedServer& server, bool stateSelection) {
    // The automatic choice is a country's servers: its state is named only while locations go by state.
    return placeName(stateSelection ? server.state : std::nullopt, server.countryCode, server.countryName);
}

HVSelectedLocationContent HVSelectedLocationLabel::forAutomaticServer(const HVAutomaticSelectedServer& server,
                                                                      bool stateSelection) {
    HVSelectedLocationContent content;
    content.automatic = true;
    content.text = automaticText(server, stateSelection);
    content.flagCode = text(server.countryCode);
    content.badgeVisible = true;
    return content;
}

} // namespace hv::ui
