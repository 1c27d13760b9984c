#pragma once
// The one entry point to the service's API. One method per operation; each answers exactly once on
// the main thread with an HVDatalayerResult, except that an unauthorized-field error is published on
// apiErrors instead and the caller gets no answer. logout() answers before it returns.
//
// Methods are called on the main thread (a QCoreApplication must exist).

#include "api/AccountQuery.h"
#include "api/ApiError.h"
#include "api/AppVersionQuery.h"
#include "api/CurrentIpQuery.h"
#include "api/HVApiController.h"
#include "api/HVConfig.h"
#include "api/HVDatalayerResult.h"
#include "api/MeQuery.h"
#include "api/ProfileQuery.h"
#include "api/RequestDetailsMutation.h"
#include "api/ServersQuery.h"
#include "common/Observable.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace hv {

class HVDatalayer : public QObject, public HVApiControllerDelegate {
    Q_OBJECT
public:
    template <typename T> using Completion = std::function<void(HVDatalayerResult<T>)>;

    explicit HVDatalayer(std::shared_ptr<HVConfig> config, QObject* parent = nullptr);
    ~HVDatalayer() override;

    const std::shared_ptr<HVConfig>& config() const { return config_; }
    HVApiController& apiController() { return *apiController_; }

    // Whether a non-empty sign-in token is held. Subscribers get the current value at once.
    Observable<bool> isAuthenticated{false};
    // Absent until the service rejects a request as unauthorized; then a one-entry list holding
    // HVApiError::unauthorizedFieldError. Never reset by the API client.
    Observable<std::optional<ApiErrors>> apiErrors;

    // isAuthenticated := the configuration holds a token of at least one character.
    void notifyAuthenticated();

    // Sign-in and sign-up: store the returned token (empty when none came), publish, then answer
    // success(whether the token is non-empty). A failure leaves token and state as they were.
    void authenticate(const std::string& email, const std::string& password, Completion<bool> completion);
    // The sign-ins asked for so far are given up: a token that still comes is not kept, and their
    // completions hear that they were cancelled.
    void cancelAuthentication() { ++authentication_; }
    void signUp(const std::string& firstName, const std::string& lastName, const std::string& email,
                const std::string& password, Completion<bool> completion);
    // Local only: forgets the token, publishes false, empties the cache, emits loggedOut(), answers
    // success(true) before returning.
    void logout(Completion<bool> completion);

    // The server list; no cache, up to 2 retries.
    void servers(Completion<std::optional<ServersQuery::Data>> completion);
    // The public address; no cache, never retried.
    void currentIp(Completion<std::optional<CurrentIpQuery::Data>> completion);
    // Registers the client's public key for a server and returns the tunnel grant; up to 2 retries.
    void serverDetails(const std::string& serverId, const std::string& publicKey,
                       Completion<std::optional<RequestDetailsMutation::Data>> completion);

    // Account requests (up to 2 retries each; queries fetch ignoring cached data, mutations write
    // their answer to the cache). Nothing is checked before sending.
    void accountRequest(Completion<std::optional<AccountQuery::Data>> completion);
    void profile(Completion<std::optional<ProfileQuery::Data>> completion);
    void me(Completion<std::optional<MeQuery::Data>> completion);
    // success(true) whenever the answer holds data; the value of forgotPassword is not consulted.
    void requestNewPassowrd(const std::string& email, Completion<bool> completion);
    // success with the answer's flag; success(false) when the answer holds no data.
    void requestDeletion(Completion<bool> completion);
    void cancelDeletionRequest(Completion<bool> completion);
    void appVersion(const std::string& os, Completion<std::optional<AppVersionQuery::Data>> completion);

    void didReceiveApiErrors(const ApiErrors& errors) override;

signals:
    // Every logout, whoever asked for it: what is kept of the signed-in user above the API client
    // (the profile and its cache, the device keys) is forgotten here, before the completion runs.
    void loggedOut();

private:
    template <typename Data> static HVApiController::Failure failureTo(Completion<Data> completion) {
        return
            [completion](ApiErrors errors) { completion(HVDatalayerResult<Data>::error(std::move(errors))); };
    }
    void storeTokenAndAnswer(std::optional<std::string> token, const Completion<bool>& completion);

    std::shared_ptr<HVConfig> config_;
    std::unique_ptr<HVApiController> apiController_;
    std::uint64_t authentication_ = 0;
};

} // namespace hv
