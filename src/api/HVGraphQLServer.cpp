/*
 * Turns the chosen endpoint into a QUrl, reading the host of the two named kinds from the settings
 * on each call.
 */
#include "api/HVGraphQLServer.h"

namespace hv {

QUrl HVGraphQLServer::url(const SettingsStore& settings) const {
    QString text;
    switch (kind_) {
    case Kind::Custom:
        text = QString::fromStdString(url_);
        break;
    case Kind::Development:
    case Kind::Production: {
        auto host = settings.text(kind_ == Kind::Production ? kProductionHostKey : kDevelopmentHostKey);
        if (!host || host->empty())
            return {};
        text = "https://" + QString::fromStdString(*host) + "/graphql/v2";
        break;
    }
    }
    QUrl url(text, QUrl::StrictMode);
    // A relative text such as "graphql", or one with no host, yields an empty QUrl rather than a
    // broken request target.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return {};
    return url;
}

} // namespace hv
