#pragma once
// The transport: every operation goes by HTTPS POST as {"query","operationName","variables"} to the
// configured endpoint, with the "JWT-AUD", "Authorization" and "User-Agent" headers, and comes back
// through one procedure that classifies the answer, repeats it at once while the retry count lasts,
// and answers exactly once on the main thread (never for the unauthorized-field error, which goes to
// the delegate instead).
//
// What is repeated: a transport failure (no network, TLS, no data for 10 s, a body over the
// operation's bound, 16 MiB but for the server catalogue, no endpoint configured), a status outside 200..299,
// a body that is not JSON or not a GraphQL result, data that fails decoding, and GraphQL errors (also an
// empty list). Not repeated: the unauthorized field error, a first GraphQL error carrying an "error_type"
// text (one error object of domain "hv-datalayer", code -1), success, and an operation past its overall
// deadline: a service that trickles its answer never trips the no-data timeout, so every operation,
// repetitions included, ends within 30 s.
//
// TLS: the system's trust store, plus the CA certificates of the PEM file named by the setting
// "HVApiTrustedCAFile" when present (the test service's CA). Certificate checks are never skipped.
// With a stored sign-in token the first requests go out as soon as the application starts, so the
// TLS library and the CA file are then made ready on another thread while the window is built;
// without one they are made ready at the first request.

#include "api/ApiError.h"
#include "api/GraphQLOperation.h"
#include "api/GraphQLRecord.h"
#include "api/GraphQLResult.h"
#include "api/GraphQLSelection.h"
#include "api/HVConfig.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QSslConfiguration>
#include <QUrl>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>

class QNetworkReply;

namespace hv {

enum class HVCachePolicy {
    fetchIgnoringCacheData,       // always sent; the answer is written to the cache
    fetchIgnoringCacheCompletely, // always sent; the cache is neither read nor written
};

class HVApiControllerDelegate {
public:
    virtual ~HVApiControllerDelegate() = default;
    virtual void didReceiveApiErrors(const ApiErrors& errors) = 0;
};

class HVApiController : public QObject {
    Q_OBJECT
public:
    using Failure = std::function<void(ApiErrors)>;
    static constexpr const char* kTrustedCAFileKey = "HVApiTrustedCAFile";
    static constexpr std::chrono::milliseconds kNoDataTimeout{10000};
    static constexpr std::chrono::milliseconds kOverallDeadline{30000};
    static constexpr const char* kUnauthorizedFieldException = "Rails::GraphQL::UnauthorizedFieldError";

    // Takes the endpoint from config->server() now and never again.
    explicit HVApiController(std::shared_ptr<HVConfig> config, QObject* parent = nullptr);
    ~HVApiController() override;

    const std::shared_ptr<HVConfig>& config() const { return config_; }
    const QUrl& endpoint() const { return endpoint_; }
    // Held weakly: the delegate must clear itself (setDelegate(nullptr)) before it goes away.
    HVApiControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(HVApiControllerDelegate* delegate) { delegate_ = delegate; }

    // Empties the in-memory result cache.
    void clearCache() { cache_.clear(); }
    std::size_t cachedResultCount() const { return cache_.size(); }

    template <typename Q>
    void query(std::shared_ptr<const Q> query, int retryCount, HVCachePolicy cachePolicy, Failure failure,
               std::function<void(std::optional<typename Q::Data>)> success) {
        auto [reader, done] = readerFor<typename Q::Data>(std::move(success));
        perform(std::move(query), std::move(reader), retryCount, cachePolicy, std::move(failure),
                std::move(done));
    }

    // A mutation's answer is always written to the cache.
    template <typename M>
    void mutate(std::shared_ptr<const M> mutation, int retryCount, Failure failure,
                std::function<void(std::optional<typename M::Data>)> success) {
        auto [reader, done] = readerFor<typename M::Data>(std::move(success));
        perform(std::move(mutation), std::move(reader), retryCount, HVCachePolicy::fetchIgnoringCacheData,
                std::move(failure), std::move(done));
    }

    // True exactly for the unauthorized-field error, which it first hands to the delegate.
    bool handleCustomErrors(const ApiError& error);

    // Later requests go out on new connections. A kept-alive socket opened before the routes changed
    // (the tunnel came up or went down) is dead afterwards, and a request on it would wait for its
    // timeout; requests already under way finish on the connections they have.
    void dropIdleConnections();

    // Tests: a shorter no-data timeout than the 10 s of production.
    void setNoDataTimeoutForTesting(std::chrono::milliseconds timeout) { noDataTimeout_ = timeout; }
    // Tests: a shorter overall deadline than the 30 s of production.
    void setOverallDeadlineForTesting(std::chrono::milliseconds deadline) { overallDeadline_ = deadline; }
    // Tests: a smaller answer cap than the operations' own.
    void setMaxBodyBytesForTesting(qint64 bytes) { maxBodyBytesForTesting_ = bytes; }

private:
    using RawSuccess = std::function<void(std::optional<nlohmann::json>)>;
    struct Request {
        std::shared_ptr<const GraphQLOperation> operation;
        std::shared_ptr<GraphQLAnswerReader> reader;
        HVCachePolicy cachePolicy;
        Failure failure;
        RawSuccess success;
        std::chrono::steady_clock::time_point deadline;
        // The sign-in the request was made under: one made just before a sign-out and sent after it
        // (it waited for the TLS setup) still speaks for its user, not for nobody.
        std::optional<std::string> authToken;
    };

    // A record that reads its own answer (the server catalogue) names its reader, and its data comes
    // from that reader: the result's data object then holds nothing of it, so such an operation is
    // not to be cached. Every other record is checked against its selection set as a document.
    template <typename D>
    static std::pair<std::shared_ptr<GraphQLAnswerReader>, RawSuccess>
    readerFor(std::function<void(std::optional<D>)> success) {
        if constexpr (requires { typename D::AnswerReader; }) {
            auto reader = std::make_shared<typename D::AnswerReader>();
            return {reader, [reader, success = std::move(success)](std::optional<nlohmann::json> data) {
                        success(data ? std::optional<D>(reader->take()) : std::nullopt);
                    }};
        } else {
            return {std::make_shared<GraphQLDocumentReader>(&D::selections),
                    [success = std::move(success)](std::optional<nlohmann::json> data) {
                        if (data)
                            success(D(gql::fromResultMap, std::move(*data)));
                        else
                            success(std::nullopt);
                    }};
        }
    }

    void perform(std::shared_ptr<const GraphQLOperation> operation,
                 std::shared_ptr<GraphQLAnswerReader> reader, int retryCount, HVCachePolicy cachePolicy,
                 Failure failure, RawSuccess success);
    void send(std::shared_ptr<Request> request, int retryCount);
    const QSslConfiguration& sslConfiguration();
    qint64 maxBodyBytes(const GraphQLOperation& operation) const;
    void onFinished(std::shared_ptr<Request> request, int retryCount, QNetworkReply* reply, bool tooLarge,
                    bool overdue);
    void failOverdue(const std::shared_ptr<Request>& request);
    void onFailure(std::shared_ptr<Request> request, int retryCount, ApiError error);
    void onResult(std::shared_ptr<Request> request, int retryCount, GraphQLResult result);

    std::shared_ptr<HVConfig> config_;
    HVApiControllerDelegate* delegate_ = nullptr;
    QUrl endpoint_;
    struct TlsSetup {
        QSslConfiguration configuration;
        std::string warning; // logged on the main thread
    };
    static TlsSetup makeTlsSetup(const std::string& caFile);

    // Requests made while the TLS setup is under way on its thread, sent in order once it is ready.
    void sendWaitingForTls();

    std::optional<QSslConfiguration> ssl_;
    std::future<TlsSetup> tlsUnderWay_;
    std::vector<std::pair<std::shared_ptr<Request>, int>> waitingForTls_;
    QNetworkAccessManager* network_ = nullptr;
    std::chrono::milliseconds noDataTimeout_ = kNoDataTimeout;
    std::chrono::milliseconds overallDeadline_ = kOverallDeadline;
    std::optional<qint64> maxBodyBytesForTesting_;
    std::map<std::string, nlohmann::json> cache_;
};

} // namespace hv
