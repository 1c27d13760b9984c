/*
 * Wires the facade to its transport and publishes the sign-in state. The constructor registers
 * itself as the controller's delegate and publishes the stored token's state; the destructor
 * unregisters before the controller is destroyed.
 */
#include "api/HVDatalayer.h"

namespace hv {

HVDatalayer::HVDatalayer(std::shared_ptr<HVConfig> config, QObject* parent)
    : QObject(parent), config_(std::move(config)),
      apiController_(std::make_unique<HVApiController>(config_)) {
    apiController_->setDelegate(this);
    notifyAuthenticated();
}

HVDatalayer::~HVDatalayer() {
    // The controller holds the delegate as a raw pointer, so it is cleared here before this object
    // goes away.
    apiController_->setDelegate(nullptr);
}

void HVDatalayer::notifyAuthenticated() {
    const auto& token = config_->authToken();
    isAuthenticated.set(token && !token->empty());
}

void HVDatalayer::didReceiveApiErrors(const ApiErrors& errors) {
    apiErrors.set(errors);
}

void HVDatalayer::storeTokenAndAnswer(std::optional<std::string> token, const Completion<bool>& completion) {
    std::string value = token.value_or(std::string());
    bool signedIn = !value.empty();
    // An absent token is stored as an empty string rather than removed, and isAuthenticated then
    // publishes false.
    config_->setAuthToken(std::move(value));
    notifyAuthenticated(); // subscribers run before the caller hears back
    completion(HVDatalayerResult<bool>::success(signedIn));
}

void HVDatalayer::logout(Completion<bool> completion) {
    // The token is removed and the state published before the cache is cleared and loggedOut is
    // emitted; the completion runs last, inside this call.
    config_->setAuthToken(std::nullopt);
    notifyAuthenticated();
    apiController_->clearCache();
    emit loggedOut();
    completion(HVDatalayerResult<bool>::success(true));
}

} // namespace hv
