// Account requests of HVDatalayer: profile, user record, password reset, account deletion and the
// published application version.
#include "api/CancelDeletionRequestMutation.h"
#include "api/ForgotPasswordMutation.h"
#include "api/HVDatalayer.h"
#include "api/RequestDeletionMutation.h"

namespace hv {
namespace {

// Builds the success callback shared by the data queries: whatever the transport decoded,
// including no data, becomes a success result, while failures arrive separately through failureTo.
template <typename Q, typename Completion> auto answerData(Completion completion) {
    return [completion](std::optional<typename Q::Data> data) {
        completion(HVDatalayerResult<std::optional<typename Q::Data>>::success(std::move(data)));
    };
}

} // namespace

void HVDatalayer::accountRequest(Completion<std::optional<AccountQuery::Data>> completion) {
    // A retry count of 2 allows up to three attempts, and with this policy a successful answer is
    // also written to the controller's cache.
    apiController_->query(std::make_shared<const AccountQuery>(), 2, HVCachePolicy::fetchIgnoringCacheData,
                          failureTo(completion), answerData<AccountQuery>(completion));
}

void HVDatalayer::profile(Completion<std::optional<ProfileQuery::Data>> completion) {
    apiController_->query(std::make_shared<const ProfileQuery>(), 2, HVCachePolicy::fetchIgnoringCacheData,
                          failureTo(completion), answerData<ProfileQuery>(completion));
}

void HVDatalayer::me(Completion<std::optional<MeQuery::Data>> completion) {
    apiController_->query(std::make_shared<const MeQuery>(), 2, HVCachePolicy::fetchIgnoringCacheData,
                          failureTo(completion), answerData<MeQuery>(completion));
}

void HVDatalayer::appVersion(const std::string& os,
                             Completion<std::optional<AppVersionQuery::Data>> completion) {
    // The os value is passed to the query as given; nothing is checked before sending.
    apiController_->query(std::make_shared<const AppVersionQuery>(os), 2,
                          HVCachePolicy::fetchIgnoringCacheData, failureTo(completion),
                          answerData<AppVersionQuery>(completion));
}

void HVDatalayer::requestNewPassowrd(const std::string& email, Completion<bool> completion) {
    apiController_->mutate(std::make_shared<const ForgotPasswordMutation>(email), 2, failureTo(completion),
                           [completion](std::optional<ForgotPasswordMutation::Data> data) {
                               // Any decoded data counts as success; the mutation's own value is
                               // not read.
                               completion(HVDatalayerResult<bool>::success(data.has_value()));
                           });
}

void HVDatalayer::requestDeletion(Completion<bool> completion) {
    apiController_->mutate(std::make_shared<const RequestDeletionMutation>(), 2, failureTo(completion),
                           [completion](std::optional<RequestDeletionMutation::Data> data) {
                               // Answers false both when no data came and when the answer's flag
                               // is false.
                               completion(HVDatalayerResult<bool>::success(data && data->requestDeletion()));
                           });
}

void HVDatalayer::cancelDeletionRequest(Completion<bool> completion) {
    apiController_->mutate(std::make_shared<const CancelDeletionRequestMutation>(), 2, failureTo(completion),
                           [completion](std::optional<CancelDeletionRequestMutation::Data> data) {
                               // Answers false both when no data came and when the answer's flag
                               // is false, as requestDeletion does.
                               completion(
                                   HVDatalayerResult<bool>::success(data && data->cancelDeletionRequest()));
                           });
}

} // namespace hv
