#pragma once
// A small crash-report client speaking the envelope format of the common open-source crash-report
// server: events (errors, messages, crashes) carrying the scope's tags, user and breadcrumbs, and
// user feedback linked to an event, posted over HTTPS to the project named by a DSN.
//
// An empty or unusable DSN switches the client off: nothing is recorded or sent.
// Capturing never blocks and never touches the network on the caller's thread: the envelope is built
// on the calling thread (any thread) and posted to the client's own thread, where QtNetwork sends it.
// A service that is down costs one log line per report; reports are not kept for later, except
// crashes.
// Crashes (fatal signals) are written at that moment by an async-signal-safe handler into a small
// file under `cacheDirectory`, pre-formatted from the scope as it stood; start() in the next run sends
// them and deletes each one the service accepted. At most `maxQueuedCrashes` such files are kept.

#include <QNetworkAccessManager>
#include <QObject>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace hv {

struct CrashReportDsn {
    std::string scheme;
    std::string publicKey;
    std::string host; // with ":port" when the DSN has one
    std::string pathPrefix;
    std::string projectId;

    // https://<public key>@<host>[:port]/[path/]<project>; nothing for anything else.
    static std::optional<CrashReportDsn> parse(const std::string& dsn);
    std::string envelopeUrl() const;
    std::string authHeader(const std::string& clientName) const;
};

enum class CrashReportLevel { Debug, Info, Warning, Error, Fatal };
const char* toString(CrashReportLevel level);

struct CrashReportUser {
    std::string id;
    std::string email;
    std::string username;
};

struct CrashReportBreadcrumb {
    std::chrono::system_clock::time_point timestamp;
    CrashReportLevel level = CrashReportLevel::Debug;
    std::string category;
    std::string message;
};

struct CrashReportScope {
    std::map<std::string, std::string> tags;
    std::optional<CrashReportUser> user;
    std::deque<CrashReportBreadcrumb> breadcrumbs;

    void clear();
};

struct CrashReportException {
    std::string type;
    std::string value;
    std::string mechanism; // "generic", "NSError", "signalhandler", ...
    bool handled = true;
};

struct CrashReportEvent {
    std::string eventId; // 32 lower-case hex digits; made when empty
    CrashReportLevel level = CrashReportLevel::Info;
    std::optional<std::string> message;
    std::optional<CrashReportException> exception;
    std::map<std::string, std::string> extraContext; // sent as the context "user info"

    static CrashReportEvent make(CrashReportLevel level);
};

struct CrashReportFeedback {
    std::string eventId;
    std::string name;
    std::string email;
    std::string comments;
};

struct CrashReportOptions {
    std::string dsn; // empty: off
    std::string environment;
    std::string release;
    bool sendDefaultPii = false;
    std::string caFile;         // extra trusted CA certificates (PEM); the system's stay trusted
    std::string cacheDirectory; // crash records wait here for the next start
    std::map<std::string, std::string> osContext; // "name", "version", ... of the context "os"
    size_t maxBreadcrumbs = 100;
    size_t maxQueuedCrashes = 10;
    size_t maxRequestsInFlight = 32;
    bool installCrashHandler = true;
};

class CrashReportClient : public QObject {
    Q_OBJECT
public:
    explicit CrashReportClient(CrashReportOptions options, QObject* parent = nullptr);
    ~CrashReportClient() override;

    bool isEnabled() const { return dsn_.has_value(); }
    const CrashReportOptions& options() const { return options_; }

    // Installs the crash handler and sends the crashes recorded by earlier runs. Once per client.
    void start();

    void configureScope(const std::function<void(CrashReportScope&)>& update);
    CrashReportScope scope() const;
    void addBreadcrumb(CrashReportBreadcrumb breadcrumb);

    // Each returns the event's id (empty when the client is off). `scopeUpdate` changes a copy of the
    // scope for this one event.
    std::string captureEvent(CrashReportEvent event,
                             const std::function<void(CrashReportScope&)>& scopeUpdate = {});
    std::string captureMessage(const std::string& message, CrashReportLevel level = CrashReportLevel::Info);
    std::string captureError(const std::string& domain, long long code,
                             const std::map<std::string, std::string>& userInfo);
    void captureFeedback(const CrashReportFeedback& feedback);

    // Reports handed to the network and not yet answered (tests wait for zero).
    int requestsInFlight() const;

    // What the client would post for an event under a scope: the envelope's text (tests, tooling).
    std::string envelopeFor(const CrashReportEvent& event, const CrashReportScope& scope) const;

signals:
    // On the client's thread, once per report; `accepted` when the service answered 2xx.
    void delivered(const QString& eventId, bool accepted);

private:
    std::string eventJson(const CrashReportEvent& event, const CrashReportScope& scope,
                          std::chrono::system_clock::time_point timestamp) const;
    void post(std::string eventId, std::string body, std::string crashFile);
    void send(const std::string& eventId, const std::string& body, const std::string& crashFile);
    void refreshCrashTemplate();
    void sendRecordedCrashes();

    CrashReportOptions options_;
    std::optional<CrashReportDsn> dsn_;
    mutable std::mutex mutex_;
    CrashReportScope scope_;
    bool started_ = false;
    bool handlerInstalled_ = false;
    QNetworkAccessManager* network_ = nullptr;
    std::atomic<int> inFlight_{0};
};

} // namespace hv
