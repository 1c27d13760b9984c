#pragma once
// Which of the login screens a controller shows: the identifier of the screen's root view.

#include <QString>

namespace hv::ui {

enum class HVLoginViewType { start, credential, resetPassword, resetLink, none };

// Scene identifiers, used to move between the login screens.
inline constexpr const char* kLoginStartScene = "HVLoginStartView";
inline constexpr const char* kLoginCredentialScene = "HVLoginCredentialView";
inline constexpr const char* kLoginForgotPasswordScene = "HVLoginForgotPasswordView";
inline constexpr const char* kLoginPasswordResetScene = "HVLoginPasswordResetView";

inline QString rawValue(HVLoginViewType type) {
    switch (type) {
    case HVLoginViewType::start:
        return QStringLiteral("HVLoginStartView");
    case HVLoginViewType::credential:
        return QStringLiteral("HVLoginCredentialView");
    case HVLoginViewType::resetPassword:
        return QStringLiteral("HVLoginViewTypeResetPassword");
    case HVLoginViewType::resetLink:
        return QStringLiteral("HVLoginViewTypeResetLink");
    case HVLoginViewType::none:
        break;
    }
    return QStringLiteral("none");
}

// An identifier that names no screen gives `none`, which does nothing anywhere.
inline HVLoginViewType loginViewType(const QString& rootViewIdentifier) {
    for (auto type : {HVLoginViewType::start, HVLoginViewType::credential, HVLoginViewType::resetPassword,
                      HVLoginViewType::resetLink})
        if (rawValue(type) == rootViewIdentifier)
            return type;
    return HVLoginViewType::none;
}

// The root view identifier a scene's form gives its root view; empty for an unknown scene.
inline QString rootViewIdentifier(const QString& scene) {
    if (scene == QLatin1String(kLoginStartScene))
        return rawValue(HVLoginViewType::start);
    if (scene == QLatin1String(kLoginCredentialScene))
        return rawValue(HVLoginViewType::credential);
    if (scene == QLatin1String(kLoginForgotPasswordScene))
        return rawValue(HVLoginViewType::resetPassword);
    if (scene == QLatin1String(kLoginPasswordResetScene))
        return rawValue(HVLoginViewType::resetLink);
    return {};
}

} // namespace hv::ui
