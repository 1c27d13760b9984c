/*
 * An in-memory account store that holds one JSON array of accounts, a map from issued tokens to
 * user ids, and pending two-factor codes per user, all behind one mutex. Accounts are found by a
 * linear scan, by email ignoring ASCII case or by exact id. The readers return copies of the JSON,
 * so callers keep nothing that points into the array once the lock is released. issueToken ties a
 * token to a user id that byToken later resolves to the whole account, and revokeTokens drops
 * tokens. patch and the deletion and two-factor calls change the stored account in place.
 */
#include "Accounts.h"

#include "Crypto.h"
#include "Seed.h"
#include "Support.h"

namespace hv::service {

using nlohmann::json;

namespace {
// Casting each byte to unsigned char before tolower keeps bytes above 127 from passing a negative
// value. The string is taken by value, so the caller's copy is left as it was.
std::string lower(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// J is json or const json.
template <class J> J* findByEmail(J& accounts, const std::string& email) {
    // The wanted email is lowered once, and each stored email is lowered as it is compared. So
    // "A@x" and "a@X" count as the same account, and the first match wins.
    std::string want = lower(email);
    for (auto& a : accounts)
        if (lower(a["email"]) == want)
            return &a;
    return nullptr;
}

// Ids are compared exactly, with no case folding, and the first account with that id wins.
template <class J> J* findById(J& accounts, const std::string& id) {
    for (auto& a : accounts)
        if (a["id"] == id)
            return &a;
    return nullptr;
}
} // namespace

Accounts::Accounts(json seedAccounts) : accounts_(std::move(seedAccounts)) {}

std::optional<json> Accounts::byEmail(const std::string& email) const {
    std::lock_guard lock(mutex_);
    if (const json* a = findByEmail(accounts_, email))
        return *a;
    return std::nullopt;
}

std::optional<json> Accounts::byToken(const std::string& token) const {
    std::lock_guard lock(mutex_);
    // An empty token is refused even if one was stored under it. A token whose user id no longer
    // matches any account also gives nullopt.
    auto t = tokens_.find(token);
    if (token.empty() || t == tokens_.end())
        return std::nullopt;
    if (const json* a = findById(accounts_, t->second))
        return *a;
    return std::nullopt;
}

std::optional<json> Accounts::signUp(const std::string& email, const std::string& password,
                                     const std::string& firstName, const std::string& lastName) {
    std::lock_guard lock(mutex_);
    // An email already present, in any letter case, refuses the sign-up.
    if (findByEmail(accounts_, email))
        return std::nullopt;
    // The counter is incremented before use, so each sign-up in this process gets a new number for
    // its user, account and customer ids.
    std::string n = std::to_string(++userSeq_);
    json created = {{"id", "new-user-" + n},
                    {"email", email},
                    {"password", password},
                    {"firstName", firstName},
                    {"lastName", lastName},
                    {"authyEnabled", false},
                    {"deletionRequestedAt", nullptr},
                    {"account",
                     {{"id", "new-account-" + n},
                      {"active", false},
                      {"customer", {{"id", "new-customer-" + n}, {"primaryPaymentSource", nullptr}}},
                      {"subscriptions", json::array()},
                      {"usage",
                       {{"vpn", {{"current", 0}, {"limit", 0}, {"available", false}}},
                        {"vpnPlus", {{"current", 0}, {"limit", 0}, {"available", false}}},
                        {"usersLimit", 1},
                        {"list", json::array()}}}}}};
    accounts_.push_back(created);
    return created;
}

std::string Accounts::issueToken(const std::string& userId) {
    // The random token is made before the lock is taken, so the lock covers only the map write.
    std::string issued = randomHex(32);
    std::lock_guard lock(mutex_);
    tokens_[issued] = userId;
    return issued;
}

std::optional<size_t> Accounts::revokeTokens(const std::optional<std::string>& email) {
    std::lock_guard lock(mutex_);
    // An empty userId means no email was given, and then the loop below removes every token. An
    // unknown email gives nullopt, while a known one with no tokens gives 0.
    std::string userId;
    if (email) {
        json* acc = findByEmail(accounts_, *email);
        if (!acc)
            return std::nullopt;
        userId = (*acc)["id"];
    }
    size_t revoked = 0;
    // erase returns the next iterator, so the loop advances by hand only when it keeps an entry.
    for (auto it = tokens_.begin(); it != tokens_.end();) {
        if (userId.empty() || it->second == userId) {
            it = tokens_.erase(it);
            ++revoked;
        } else {
            ++it;
        }
    }
    return revoked;
}

void Accounts::requestDeletion(const std::string& userId, const std::string& when) {
    std::lock_guard lock(mutex_);
    // Only the first request's time is kept, and an unknown id is ignored without any error.
    if (json* user = findById(accounts_, userId); user && (*user)["deletionRequestedAt"].is_null())
        (*user)["deletionRequestedAt"] = when;
}

bool Accounts::cancelDeletion(const std::string& userId) {
    std::lock_guard lock(mutex_);
    json* user = findById(accounts_, userId);
    if (!user)
        return false;
    // The field is cleared either way. The result tells whether a deletion had been pending.
    bool pending = !(*user)["deletionRequestedAt"].is_null();
    (*user)["deletionRequestedAt"] = nullptr;
    return pending;
}

void Accounts::startTwoFactor(const std::string& userId, const std::string& code) {
    std::lock_guard lock(mutex_);
    // Starting again replaces any earlier code for that user.
    twoFactorCodes_[userId] = code;
}

bool Accounts::verifyTwoFactor(const std::string& userId, const std::string& code) {
    std::lock_guard lock(mutex_);
    auto pending = twoFactorCodes_.find(userId);
    json* user = findById(accounts_, userId);
    // A wrong code leaves the pending code in place, so the user can try again. Only a match
    // consumes it.
    if (!user || pending == twoFactorCodes_.end() || pending->second != code)
        return false;
    twoFactorCodes_.erase(pending);
    (*user)["authyEnabled"] = true;
    return true;
}

std::variant<json, std::pair<int, std::string>> Accounts::patch(const std::string& email, const json& patch) {
    std::lock_guard lock(mutex_);
    json* acc = findByEmail(accounts_, email);
    if (!acc)
        return std::pair<int, std::string>{404, "no such account"};
    // The patch is merged into a copy, so a failed check leaves the stored account as it was.
    json changed = *acc;
    deepMerge(changed, patch);
    try {
        Seed::validateAccount(changed, "account");
    } catch (const SeedError& e) {
        return std::pair<int, std::string>{400, e.what()};
    }
    // The id check runs after validation, so a patch that is invalid and also changes the id
    // reports the validation error.
    if (changed["id"] != (*acc)["id"])
        return std::pair<int, std::string>{400, "the id cannot change"};
    *acc = changed;
    return *acc;
}

} // namespace hv::service
