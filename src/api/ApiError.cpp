/*
 * Turns each kind of failure into two texts: a plain one for the user from description(), and one
 * for the log from detail(). Transport codes are mapped to fixed user words in plainTransportText,
 * and HTTP statuses get both texts built from the number. Each ApiError holds one alternative of
 * its variant, chosen by its factory, and the accessors read the alternative that their kind
 * implies.
 */
#include "api/ApiError.h"

#include <QNetworkReply>

namespace hv {

namespace {
std::string plainTransportText(int code) {
    switch (code) {
    case QNetworkReply::OperationCanceledError: // the no-data timeout aborts the request
    case QNetworkReply::TimeoutError:
        // Cancellation and time-out both reach the user as the same no-answer text.
        return ApiError::kNoAnswerInTime;
    case QNetworkReply::RemoteHostClosedError:
        return "The connection to the service was lost";
    case QNetworkReply::SslHandshakeFailedError:
        return "A secure connection to the service could not be made";
    default:
        break;
    }
    // Qt numbers content errors from 200 and protocol errors from 300: an answer came, but not one
    // that could be used.
    if (code >= QNetworkReply::ContentAccessDenied && code < QNetworkReply::InternalServerError)
        return ApiError::kUnreadableAnswer;
    // Most often the network itself is down: the user can check it, then try again.
    return "The service could not be reached. Check your internet connection and try again.";
}
} // namespace

ApiError ApiError::transport(int code, std::string detail, std::string plain) {
    // A caller's own words win; only an empty plain text is derived from the code.
    if (plain.empty())
        plain = plainTransportText(code);
    return ApiError(Kind::Transport, Detail{code, std::move(detail), std::move(plain)});
}

ApiError ApiError::httpStatus(int status) {
    // A status of 503 logs "Response status code was unacceptable: 503" and shows "The service
    // answered with an error (status 503)".
    return ApiError(Kind::HttpStatus,
                    Detail{status, "Response status code was unacceptable: " + std::to_string(status),
                           "The service answered with an error (status " + std::to_string(status) + ")"});
}

std::string HVApiError::description() const {
    switch (case_) {
    case Case::unspecifiedError:
        // An unspecified error shows its wrapped error's description when it has one.
        return error_ ? error_->description : "Unspecified error";
    case Case::unauthorizedFieldError:
        return "unauthorizedFieldError";
    case Case::missingData:
        return "missingData";
    }
    return "HVApiError";
}

bool ApiError::isServiceCode() const {
    auto e = errorObject();
    // Only an error object whose domain is kServiceCodeDomain counts; a GraphQL or transport error
    // gives false.
    return e && e->domain == kServiceCodeDomain;
}

int ApiError::code() const {
    // Detail holds a transport code, an HTTP status, or 0 for JSON and response failures; GraphQL,
    // decoding and API errors fall through to 0.
    if (auto d = std::get_if<Detail>(&value_))
        return d->code;
    if (auto e = errorObject())
        return static_cast<int>(e->code);
    return 0;
}

std::string ApiError::description() const {
    switch (kind_) {
    case Kind::Api:
        return apiError()->description();
    case Kind::Transport:
    case Kind::HttpStatus:
    case Kind::InvalidJson:
    case Kind::InvalidResponse:
        return std::get<Detail>(value_).plain;
    case Kind::Decoding:
        return kUnreadableAnswer;
    // Only a string "message" is shown; any other shape gives the fixed text.
    case Kind::GraphQL: {
        auto e = graphQLError();
        if (e->is_object()) {
            auto m = e->find("message");
            if (m != e->end() && m->is_string())
                return m->get<std::string>();
        }
        return "GraphQL Error";
    }
    case Kind::Object:
        return errorObject()->description;
    }
    return "Error";
}

std::string ApiError::detail() const {
    // The log gets the technical text, such as the JSON reader's message, while description()
    // keeps only the plain one.
    if (auto d = std::get_if<Detail>(&value_))
        return d->text;
    if (auto e = decodingError())
        return e->description();
    return description();
}

std::string describe(const ApiErrors& errors) {
    std::string text = "[";
    // Two errors give "[first, second]", and an empty list gives "[]".
    for (std::size_t i = 0; i < errors.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += errors[i].detail();
    }
    return text + "]";
}

} // namespace hv
