// Sign-in and sign-up requests of HVDatalayer.
#include "api/AuthenticateMutation.h"
#include "api/CreateUserMutation.h"
#include "api/HVDatalayer.h"

namespace hv {

// Builds the mutation from the two credentials and hands it to apiController_; the success
// callback below turns the answer into a stored token and a reply.
void HVDatalayer::authenticate(const std::string& email, const std::string& password,
                               Completion<bool> completion) {
    auto mutation = std::make_shared<const AuthenticateMutation>(AuthenticationInput(email, password));
    apiController_->mutate(
        mutation, 2, failureTo(completion),
        [this, completion, attempt = authentication_](std::optional<AuthenticateMutation::Data> data) {
            // attempt is authentication_ as it was when the request went out; if authentication_
            // has changed since, the answer is dropped, no token is stored and the caller gets a
            // cancellation error instead of the outcome.
            if (attempt != authentication_) {
                completion(HVDatalayerResult<bool>::error(
                    {ApiError::object(HVError::fromText("The login was cancelled."))}));
                return;
            }
            // The token stays absent when the answer has no data or no authenticate record;
            // storeTokenAndAnswer receives it either way, so an absent token takes the same path
            // as a present one.
            std::optional<std::string> token;
            if (data)
                if (auto a = data->authenticate())
                    token = a->token();
            storeTokenAndAnswer(std::move(token), completion);
        });
}

// Same shape as authenticate but with no check against authentication_, so the success callback
// always passes the sign-up answer on to storeTokenAndAnswer.
void HVDatalayer::signUp(const std::string& firstName, const std::string& lastName, const std::string& email,
                         const std::string& password, Completion<bool> completion) {
    auto mutation =
        std::make_shared<const CreateUserMutation>(CreateUserInput(firstName, lastName, email, password));
    apiController_->mutate(mutation, 2, failureTo(completion),
                           [this, completion](std::optional<CreateUserMutation::Data> data) {
                               std::optional<std::string> token;
                               // createUser() carries the token here, read just as the sign-in
                               // token is read from authenticate().
                               if (data)
                                   if (auto c = data->createUser())
                                       token = c->token();
                               storeTokenAndAnswer(std::move(token), completion);
                           });
}

} // namespace hv
