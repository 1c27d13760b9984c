/*
 * Sends GraphQL operations as JSON POSTs and passes every reply through one classification path.
 * perform fixes a Request's deadline and sign-in token. send then either defers the request (no
 * endpoint, past its deadline, TLS still being prepared) or posts it, with a size cap, a deadline
 * timer and a finished handler. onFinished sorts each reply into an error for onFailure or a
 * parsed result for onResult. Those two resend through send with one retry fewer, hand an
 * unauthorized-field error to the delegate, or end the request through its failure or success
 * callback. The TLS configuration is built once, possibly from a future started in the
 * constructor, and sendWaitingForTls releases requests that were queued meanwhile.
 */
#include "api/HVApiController.h"

#include "api/HVDeviceInfo.h"
#include "common/Json.h"
#include "common/Log.h"

#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace hv {
namespace {

bool isQuery(const GraphQLOperation& op) {
    return op.kind() == GraphQLOperationKind::Query;
}

// The first error's extensions object, when it has one.
const nlohmann::json* firstErrorExtensions(const nlohmann::json& errors) {
    // Returns null for a non-array, an empty list or a first entry that is not an object, so
    // callers can pass any value found under "errors" without checking it first.
    if (!errors.is_array() || errors.empty() || !errors[0].is_object())
        return nullptr;
    auto ext = errors[0].find("extensions");
    if (ext == errors[0].end() || !ext->is_object())
        return nullptr;
    // Points into the caller's errors value, so it is valid only while that value lives.
    return &*ext;
}

// A null object yields nullopt, which lets it chain directly on firstErrorExtensions.
std::optional<std::string> textMember(const nlohmann::json* object, const char* key) {
    if (!object)
        return std::nullopt;
    return jsonString(*object, key);
}

// Joins the operation name and the serialized variables with a space: an operation named A with
// variables {"id":1} gives the key A {"id":1}. A later answer for the same operation and equal
// variables overwrites that entry.
std::string cacheKey(const GraphQLOperation& op) {
    return std::string(op.operationName()) + " " + op.variables().dump();
}

} // namespace

// The endpoint is computed once here; later changes to the configured server do not affect this
// controller.
HVApiController::HVApiController(std::shared_ptr<HVConfig> config, QObject* parent)
    : QObject(parent), config_(std::move(config)), endpoint_(config_->server().url(config_->settings())),
      network_(new QNetworkAccessManager(this)) {
    if (endpoint_.isEmpty())
        logWarning("[HVApiController] -> No API endpoint is configured; requests will fail");
    // Loading the TLS library and the CA file is a good part of a start; the first window needs none
    // of it, and a signed-in start's first requests need all of it as soon as the window is up.
    // The requests made meanwhile wait for it without holding up the main thread (the first window):
    // the setup tells the controller when it is done. The future's end waits for the thread, so the
    // controller is there to be told.
    if (config_->authToken() && !endpoint_.isEmpty())
        tlsUnderWay_ = std::async(
            std::launch::async,
            [this](std::string caFile) {
                // Runs off the main thread and touches no controller state: it only builds the
                // setup value, whose warning is logged later on the main thread.
                TlsSetup setup = makeTlsSetup(caFile);
                // Queued, so sendWaitingForTls runs on the controller's thread. Its get() then
                // blocks only for the moment until this lambda returns the setup.
                QMetaObject::invokeMethod(this, &HVApiController::sendWaitingForTls, Qt::QueuedConnection);
                return setup;
            },
            config_->settings().text(kTrustedCAFileKey).value_or(std::string()));
}

// With nothing queued, it leaves the future alone, and the first send collects it through
// sslConfiguration.
void HVApiController::sendWaitingForTls() {
    if (waitingForTls_.empty())
        return;
    // Ready, or a moment from it: the thread told us just before it returned.
    sslConfiguration();
    // The queue is emptied before sending, and the requests go out in the order they arrived, each
    // with its own remaining retries.
    for (auto& [request, retryCount] : std::exchange(waitingForTls_, {}))
        send(std::move(request), retryCount);
}

// With an empty path it returns the system defaults with no warning. With an unreadable or
// certificate-free file it returns the defaults with a warning. It never logs itself, because it
// may run on the setup thread.
HVApiController::TlsSetup HVApiController::makeTlsSetup(const std::string& caFile) {
    TlsSetup setup{QSslConfiguration::defaultConfiguration(), {}};
    if (caFile.empty())
        return setup;
    auto certificates = QSslCertificate::fromPath(QString::fromStdString(caFile), QSsl::Pem);
    if (certificates.isEmpty())
        setup.warning = "[HVApiController] -> No CA certificate could be read from " + caFile;
    else
        setup.configuration.addCaCertificates(certificates);
    return setup;
}

// Built at most once and then served from ssl_. A future's get() may be called only once, which is
// why its result is kept here.
const QSslConfiguration& HVApiController::sslConfiguration() {
    if (ssl_)
        return *ssl_;
    // If the setup thread was started, get() blocks until it finishes. Otherwise the configuration
    // is built synchronously, using the CA file setting as it reads now.
    TlsSetup setup = tlsUnderWay_.valid()
                         ? tlsUnderWay_.get()
                         : makeTlsSetup(config_->settings().text(kTrustedCAFileKey).value_or(std::string()));
    if (!setup.warning.empty())
        logWarning(setup.warning);
    ssl_ = std::move(setup.configuration);
    return *ssl_;
}

HVApiController::~HVApiController() = default;

// Only the unauthorized-field error is consumed: the delegate gets a one-entry list, and a true
// result makes onFailure give up without retrying or answering.
bool HVApiController::handleCustomErrors(const ApiError& error) {
    if (!error.isUnauthorizedFieldError())
        return false;
    if (delegate_)
        delegate_->didReceiveApiErrors({error});
    return true;
}

void HVApiController::dropIdleConnections() {
    // New requests go through the fresh manager; the old one is kept only while it still has
    // running replies.
    QNetworkAccessManager* old = std::exchange(network_, new QNetworkAccessManager(this));
    auto busy = [old] {
        // Only direct child replies are checked, since the manager is the parent of the replies it
        // creates.
        const auto replies = old->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly);
        return std::any_of(replies.begin(), replies.end(), [](QNetworkReply* r) { return r->isRunning(); });
    };
    if (!busy()) {
        old->deleteLater();
        return;
    }
    // Every reply that finishes on the old manager re-checks; the manager is deleted once none is
    // still running.
    connect(old, &QNetworkAccessManager::finished, old, [old, busy] {
        if (!busy())
            old->deleteLater();
    });
}

void HVApiController::perform(std::shared_ptr<const GraphQLOperation> operation,
                              std::shared_ptr<GraphQLAnswerReader> reader, int retryCount,
                              HVCachePolicy cachePolicy, Failure failure, RawSuccess success) {
    // The deadline and auth token are fixed here, once per perform, so every retry shares one
    // overall deadline and one sign-in.
    auto request = std::make_shared<Request>(
        Request{std::move(operation), std::move(reader), cachePolicy, std::move(failure), std::move(success),
                std::chrono::steady_clock::now() + overallDeadline_, config_->authToken()});
    send(std::move(request), retryCount);
}

void HVApiController::send(std::shared_ptr<Request> request, int retryCount) {
    // Even without an endpoint the failure goes through onFailure, so retries still happen, each
    // one deferred by a zero timer and each one failing the same way.
    if (endpoint_.isEmpty()) {
        // Answer later, like any request, never from within the caller's call.
        QTimer::singleShot(0, this, [this, request, retryCount] {
            onFailure(request, retryCount,
                      ApiError::transport(QNetworkReply::ProtocolInvalidOperationError,
                                          "The API endpoint is not configured",
                                          "No address of the service is configured"));
        });
        return;
    }
    // The time left is measured per attempt: with a 30000 ms deadline, a retry sent 22000 ms after
    // perform gets an 8000 ms timer.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(request->deadline -
                                                                            std::chrono::steady_clock::now());
    // Past the deadline the request fails with a timeout and is never retried.
    if (left.count() <= 0) {
        QTimer::singleShot(0, this, [this, request] { failOverdue(request); });
        return;
    }
    // Queued only while the background setup exists, is unfinished and nothing is cached yet. Once
    // the setup is ready, sslConfiguration below collects it on this thread.
    if (!ssl_ && tlsUnderWay_.valid() &&
        tlsUnderWay_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        waitingForTls_.emplace_back(std::move(request), retryCount);
        return;
    }
    const auto& op = *request->operation;
    QNetworkRequest http(endpoint_);
    http.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    http.setRawHeader("Accept", "application/json");
    // Headers are computed anew for every attempt, but for the sign-in the request was made under.
    http.setRawHeader("JWT-AUD", QByteArray::fromStdString(config_->jwtToken().token(config_->settings())));
    if (const auto& token = request->authToken)
        http.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(*token));
    http.setRawHeader("User-Agent", QByteArray::fromStdString(HVDeviceInfo::userAgent()));
    // The transfer timeout aborts an attempt that receives no data for this long; a slow but
    // steady answer is bounded only by the deadline timer.
    http.setTransferTimeout(static_cast<int>(noDataTimeout_.count()));
    http.setSslConfiguration(sslConfiguration());
    // Redirects are not followed, so a 3xx status reaches onFinished and fails as a status outside
    // 200..299.
    http.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    nlohmann::json body = {{"query", std::string(op.document())},
                           {"operationName", std::string(op.operationName())},
                           {"variables", op.variables()}};
    QNetworkReply* reply = network_->post(http, QByteArray::fromStdString(body.dump()));

    // These shared flags tell onFinished why an abort happened, because an aborted reply still
    // emits finished.
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [reply, tooLarge, cap = maxBodyBytes(op)](qint64 received, qint64 total) {
                // The flag makes the abort happen only once, however many progress signals follow.
                if (!*tooLarge && (received > cap || total > cap)) {
                    *tooLarge = true;
                    reply->abort();
                }
            });
    auto overdue = std::make_shared<bool>(false);
    // The timer is parented to the reply, so it is dropped if the reply is destroyed first.
    QTimer::singleShot(left, reply, [reply, overdue] {
        if (reply->isRunning()) {
            *overdue = true;
            reply->abort();
        }
    });
    // Connected with this as context, so the handler does not run after the controller is
    // destroyed.
    connect(reply, &QNetworkReply::finished, this, [this, request, retryCount, reply, tooLarge, overdue] {
        reply->deleteLater();
        onFinished(request, retryCount, reply, *tooLarge, *overdue);
    });
}

// The testing override, when set, replaces every operation's own cap.
qint64 HVApiController::maxBodyBytes(const GraphQLOperation& operation) const {
    return maxBodyBytesForTesting_.value_or(operation.maxAnswerBytes());
}

// Reports a timeout directly to the caller, bypassing onFailure, so the request is neither retried
// nor handed to the delegate.
void HVApiController::failOverdue(const std::shared_ptr<Request>& request) {
    ApiError error =
        ApiError::transport(QNetworkReply::TimeoutError,
                            "No complete answer within " + std::to_string(overallDeadline_.count()) + " ms");
    logError(std::string(isQuery(*request->operation) ? "Error On Query is : " : "Error On Mutation is : ") +
             error.detail());
    request->failure({std::move(error)});
}

// The checks run in a fixed order: overdue, too large, no HTTP status, oversized body, unreadable
// body, unauthorized field, bad status, and finally result parsing.
void HVApiController::onFinished(std::shared_ptr<Request> request, int retryCount, QNetworkReply* reply,
                                 bool tooLarge, bool overdue) {
    // Past the deadline nothing is repeated: the caller has waited long enough.
    if (overdue)
        return failOverdue(request);
    if (tooLarge)
        return onFailure(request, retryCount,
                         ApiError::transport(QNetworkReply::UnknownContentError,
                                             "The answer is larger than " +
                                                 std::to_string(maxBodyBytes(*request->operation)) +
                                                 " bytes"));
    auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without an HTTP status there was no response: a network error becomes a transport error, and
    // anything else counts as missing data.
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            return onFailure(request, retryCount,
                             ApiError::transport(reply->error(), reply->errorString().toStdString()));
        return onFailure(request, retryCount, ApiError::api(HVApiError::missingData()));
    }
    QByteArray bytes = reply->readAll();
    // The size is checked again on the whole body, independently of the progress handler.
    if (bytes.size() > maxBodyBytes(*request->operation))
        return onFailure(request, retryCount,
                         ApiError::transport(QNetworkReply::UnknownContentError, "The answer is too large"));

    // The service's unauthorized-field error is recognised before the status is looked at.
    std::string readerError;
    auto answer = request->reader->read(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), &readerError);
    // The text is not needed any more; a large one (the catalogue's) would otherwise be held beside
    // its records while they are put to use.
    bytes = QByteArray();
    if (!answer)
        return onFailure(request, retryCount, ApiError::invalidJson(readerError));
    const nlohmann::json& body = answer->body;
    if (body.is_object()) {
        auto errors = body.find("errors");
        if (errors != body.end()) {
            auto exception = textMember(firstErrorExtensions(*errors), "exception");
            // An absent exception text (nullopt) never compares equal, so only the exact exception
            // name matches.
            if (exception == kUnauthorizedFieldException)
                return onFailure(request, retryCount, ApiError::api(HVApiError::unauthorizedFieldError()));
        }
    }
    int code = status.toInt();
    // For example, a 401 becomes httpStatus(401) and is retried while retries remain.
    if (code < 200 || code > 299)
        return onFailure(request, retryCount, ApiError::httpStatus(code));

    // Parsing can still fail while decoding the data; that failure is retried like any other.
    auto parsed = request->reader->parse(std::move(*answer));
    if (auto error = std::get_if<ApiError>(&parsed))
        return onFailure(request, retryCount, std::move(*error));
    onResult(request, retryCount, std::get<GraphQLResult>(std::move(parsed)));
}

// Logged on every attempt. With retryCount 2, a persistent failure is sent three times before the
// caller hears of it.
void HVApiController::onFailure(std::shared_ptr<Request> request, int retryCount, ApiError error) {
    logError(std::string(isQuery(*request->operation) ? "Error On Query is : " : "Error On Mutation is : ") +
             error.detail());
    if (handleCustomErrors(error))
        return;
    if (retryCount >= 1)
        return send(std::move(request), retryCount - 1);
    request->failure({std::move(error)});
}

void HVApiController::onResult(std::shared_ptr<Request> request, int retryCount, GraphQLResult result) {
    // Without errors the request succeeds. The answer is cached only when data is present and the
    // policy is fetchIgnoringCacheData, which every mutation uses.
    if (!result.errors) {
        if (result.data && request->cachePolicy == HVCachePolicy::fetchIgnoringCacheData)
            cache_[cacheKey(*request->operation)] = *result.data;
        return request->success(std::move(result.data));
    }
    // An empty errors list skips this check and falls through to the generic path below, where it
    // is retried.
    if (!result.errors->empty()) {
        nlohmann::json errors(*result.errors);
        // An error_type on the first error becomes one object error that carries that text in
        // every field, and it is answered at once, without retrying.
        if (auto type = textMember(firstErrorExtensions(errors), "error_type")) {
            HVError e;
            e.domain = ApiError::kServiceCodeDomain;
            e.code = -1;
            e.description = *type;
            e.reason = *type;
            e.suggestion = *type;
            e.underlyingDescription = *type;
            return request->failure(
                {ApiError::object(std::move(e), textMember(&errors[0], "message").value_or(""))});
        }
    }
    ApiErrors errors;
    for (auto& e : *result.errors)
        errors.push_back(ApiError::graphQL(std::move(e)));
    logError(
        std::string(isQuery(*request->operation) ? "Errors On Query are : " : "Errors On Mutation are : ") +
        describe(errors));
    if (retryCount >= 1)
        return send(std::move(request), retryCount - 1);
    request->failure(std::move(errors));
}

} // namespace hv
