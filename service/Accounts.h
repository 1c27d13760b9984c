#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

namespace hv::service {

// The user accounts (the seed's, those signed up since, and the admin's changes), their sign-in
// tokens and the two-factor set-ups under way. Records are handed out as copies: every change goes
// through a call here.
class Accounts {
public:
    // The code enable2fa pretends to send to the phone; verify2fa accepts it.
    static constexpr const char* kTwoFactorCode = "246810";

    explicit Accounts(nlohmann::json seedAccounts);

    std::optional<nlohmann::json> byEmail(const std::string& email) const; // e-mail in any case
    // The user a sign-in token belongs to.
    std::optional<nlohmann::json> byToken(const std::string& token) const;

    // A new account that cannot use the VPN yet; nothing when the e-mail is taken.
    std::optional<nlohmann::json> signUp(const std::string& email, const std::string& password,
                                         const std::string& firstName, const std::string& lastName);
    std::string issueToken(const std::string& userId);
    // Revokes every token, or only those of one account; nothing when there is no such account.
    std::optional<size_t> revokeTokens(const std::optional<std::string>& email);

    void requestDeletion(const std::string& userId, const std::string& when);
    // Whether a deletion was pending.
    bool cancelDeletion(const std::string& userId);

    void startTwoFactor(const std::string& userId, const std::string& code);
    // Whether the code is the one sent; two-factor sign-in is then on.
    bool verifyTwoFactor(const std::string& userId, const std::string& code);

    // The account with the patch laid over it, or why the patch is refused (404: no such account).
    std::variant<nlohmann::json, std::pair<int, std::string>> patch(const std::string& email,
                                                                    const nlohmann::json& patch);

private:
    mutable std::mutex mutex_;
    nlohmann::json accounts_;
    std::map<std::string, std::string> tokens_; // sign-in token -> user id
    // user id -> the code "sent" to the phone given to enable2fa
    std::map<std::string, std::string> twoFactorCodes_;
    uint64_t userSeq_ = 0;
};

} // namespace hv::service
