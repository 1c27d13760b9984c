/*
 * Reports events and crashes to a crash-report service as envelopes posted with QtNetwork, and
 * records fatal signals to disk for a later run to send. A DSN parsed in the constructor gates
 * everything. start() posts the crash records earlier runs left in the cache folder, then installs
 * the signal handler. Every scope change made under mutex_ re-renders a fatal-event JSON template
 * into one of two static buffers, which the handler copies verbatim after a short header. Captures
 * build the envelope on the calling thread, and post() queues the send onto the client's thread,
 * where each reply frees its in-flight slot and may delete its crash file.
 */
#include "platform/CrashReportClient.h"

#include "common/Json.h"
#include "common/Log.h"

#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace hv {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Sent as the client name in the auth header of every request.
constexpr const char* kClientName = "halvern.crash-report/1.0";
// Record files are named crash-<pid>-<seconds> with this extension, and sendRecordedCrashes only
// looks at files that carry it.
constexpr const char* kCrashFileSuffix = ".hvcrash";
// First line of every record; crashEvent rejects any record whose first line differs.
constexpr const char* kCrashFileMagic = "HVCRASH 1";

// Formats as UTC with milliseconds: a point 1500 ms after the epoch gives
// 1970-01-01T00:00:01.500Z, the seconds from millis / 1000 and the fraction from millis % 1000.
std::string isoTimestamp(std::chrono::system_clock::time_point when) {
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const time_t seconds = static_cast<time_t>(millis / 1000);
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis % 1000));
    return text;
}

std::string newEventId() {
    // Id128 yields 32 hex digits without braces or hyphens, lowered to the lower-case form event
    // ids use.
    return QUuid::createUuid().toString(QUuid::Id128).toLower().toStdString();
}

// Names each signal the handler is installed for; any other number becomes the generic "SIGNAL".
// Used when a record is read back.
const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    case SIGTRAP:
        return "SIGTRAP";
    case SIGSYS:
        return "SIGSYS";
    default:
        return "SIGNAL";
    }
}

// ---- Fatal-signal recording. Everything the handler touches is prepared beforehand in static
// storage; the handler itself only calls open/write/close/clock_gettime/sigaction/raise.
namespace crash {

// Each template buffer holds at most 64 KiB of event JSON; refreshCrashTemplate trims the scope to
// fit, and publishTemplate cuts anything longer.
constexpr size_t kTemplateCapacity = 64 * 1024;
// previousActions is indexed in this same order.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

// A new template is written into the buffer not in use, then activeTemplate switches to it with a
// release store that the handler's acquire load pairs with; -1 means no template yet, and the
// handler then writes no record.
char templates[2][kTemplateCapacity];
std::atomic<size_t> templateLengths[2];
std::atomic<int> activeTemplate{-1};
// Fixed-size so the handler needs no allocation; an empty first byte means nothing is recorded.
char recordPath[4096];
struct sigaction previousActions[kSignalCount];
// The one client whose handler is installed; only that client can uninstall it.
std::atomic<const void*> owner{nullptr};
// Set by the first fatal signal, so a later one skips writing and only passes the signal on.
std::atomic_flag handling = ATOMIC_FLAG_INIT;
std::vector<char> alternateStack;

// Loops because write may write fewer bytes than asked; EINTR retries, and any other error stops
// silently because a signal handler has nowhere to report it.
void writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
}

void writeText(int fd, const char* text) {
    writeAll(fd, text, std::strlen(text));
}

// Fills digits from the end backward: 407 stores '7', '0', '4' at indexes 23, 22, 21, leaving at =
// 21 and writing 3 bytes. 24 chars hold the 20 digits of the largest unsigned long long.
void writeNumber(int fd, unsigned long long value) {
    char digits[24];
    size_t at = sizeof digits;
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && at > 0);
    writeAll(fd, digits + at, sizeof digits - at);
}

// Writes the magic line, "signal N", "time SECONDS", then the template JSON; crashEvent reads the
// lines back in that order.
void onFatalSignal(int signal, siginfo_t*, void*) {
    if (!handling.test_and_set()) {
        const int index = activeTemplate.load(std::memory_order_acquire);
        if (index >= 0 && recordPath[0] != '\0') {
            // O_TRUNC replaces an earlier record at the same path, and O_NOFOLLOW refuses a
            // symbolic link placed at it.
            const int fd = ::open(recordPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd >= 0) {
                struct timespec now {};
                // Wall-clock seconds, because crashEvent turns them into the event's timestamp.
                clock_gettime(CLOCK_REALTIME, &now);
                writeText(fd, kCrashFileMagic);
                writeText(fd, "\nsignal ");
                writeNumber(fd, static_cast<unsigned long long>(signal));
                writeText(fd, "\ntime ");
                writeNumber(fd, static_cast<unsigned long long>(now.tv_sec));
                writeText(fd, "\n");
                writeAll(fd, templates[index], templateLengths[index].load());
                writeText(fd, "\n");
                ::close(fd);
            }
        }
    }
    // Hand the signal on to whoever handled it before us (by default: die with the signal).
    for (size_t i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] != signal)
            continue;
        // Puts the earlier action back so the raise below reaches it; an earlier ignore becomes
        // the default action, so the re-raised signal is not ignored.
        struct sigaction next = previousActions[i];
        if (!(next.sa_flags & SA_SIGINFO) && next.sa_handler == SIG_IGN)
            next.sa_handler = SIG_DFL;
        ::sigaction(signal, &next, nullptr);
    }
    ::raise(signal);
}

// Claims ownership with a compare-exchange, so a second client gets false and changes nothing. A
// path too long for recordPath with its terminator fails and releases ownership: 4095 characters
// fit, 4096 do not.
bool install(const void* client, const std::string& path) {
    const void* expected = nullptr;
    if (!owner.compare_exchange_strong(expected, client))
        return false;
    if (path.size() >= sizeof recordPath) {
        owner.store(nullptr);
        return false;
    }
    // Copies the terminating NUL too, hence size + 1.
    std::memcpy(recordPath, path.c_str(), path.size() + 1);
    if (alternateStack.empty()) {
        // A stack overflow leaves no room on the faulting stack for the handler.
        alternateStack.resize(std::max<size_t>(SIGSTKSZ, 64 * 1024));
        stack_t stack{};
        stack.ss_sp = alternateStack.data();
        stack.ss_size = alternateStack.size();
        ::sigaltstack(&stack, nullptr);
    }
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    // SA_SIGINFO selects the three-argument handler; the empty mask blocks no further signals
    // while it runs.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &action, &previousActions[i]);
    return true;
}

// A client that is not the owner does nothing, so destroying a client whose install failed leaves
// the working handler in place. Handlers are restored before the template index and path are
// cleared.
void uninstall(const void* client) {
    if (owner.load() != client)
        return;
    for (size_t i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &previousActions[i], nullptr);
    activeTemplate.store(-1);
    recordPath[0] = '\0';
    owner.store(nullptr);
}

// Writes into the buffer that is not active (buffer 0 when the index is -1), stores its length,
// then switches the index. Text over the capacity is cut at the capacity.
void publishTemplate(const std::string& text) {
    const int current = activeTemplate.load(std::memory_order_acquire);
    const int next = current == 0 ? 1 : 0;
    const size_t length = std::min(text.size(), kTemplateCapacity);
    std::memcpy(templates[next], text.data(), length);
    templateLengths[next].store(length);
    activeTemplate.store(next, std::memory_order_release);
}

} // namespace crash

} // namespace

// ---- DSN

std::optional<CrashReportDsn> CrashReportDsn::parse(const std::string& text) {
    static const std::regex pattern(
        R"(^(https)://([A-Za-z0-9]+)(:[A-Za-z0-9]*)?@([A-Za-z0-9.\-]+|\[[0-9A-Fa-f:.]+\])(:[0-9]{1,5})?(/([A-Za-z0-9._~\-]+/)*)([A-Za-z0-9_\-]+)/?$)");
    std::smatch match;
    if (!std::regex_match(text, match, pattern))
        return std::nullopt;
    CrashReportDsn dsn;
    dsn.scheme = match[1].str();
    dsn.publicKey = match[2].str();
    dsn.host = match[4].str() + match[5].str();
    dsn.pathPrefix = match[6].str();
    dsn.projectId = match[8].str();
    return dsn;
}

std::string CrashReportDsn::envelopeUrl() const {
    return scheme + "://" + host + pathPrefix + "api/" + projectId + "/envelope/";
}

std::string CrashReportDsn::authHeader(const std::string& clientName) const {
    // Only the public key is sent; the secret part of the DSN is never kept.
    return "Sentry sentry_version=7, sentry_client=" + clientName + ", sentry_key=" + publicKey;
}

const char* toString(CrashReportLevel level) {
    switch (level) {
    case CrashReportLevel::Debug:
        return "debug";
    case CrashReportLevel::Info:
        return "info";
    case CrashReportLevel::Warning:
        return "warning";
    case CrashReportLevel::Error:
        return "error";
    case CrashReportLevel::Fatal:
        return "fatal";
    }
    // Reached only for a value outside the enumerators.
    return "info";
}

void CrashReportScope::clear() {
    tags.clear();
    user.reset();
    breadcrumbs.clear();
}

CrashReportEvent CrashReportEvent::make(CrashReportLevel level) {
    CrashReportEvent event;
    event.eventId = newEventId();
    event.level = level;
    return event;
}

// ---- Client

CrashReportClient::CrashReportClient(CrashReportOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    // An empty DSN turns the client off silently; a non-empty one that fails to parse logs a
    // warning. Either way dsn_ stays empty and captures return early.
    if (!options_.dsn.empty()) {
        dsn_ = CrashReportDsn::parse(options_.dsn);
        if (!dsn_)
            logWarning("[CrashReport] The DSN is not usable; crash reporting is off");
    }
    // Parented to this client, so it lives on the client's thread and is deleted with it.
    network_ = new QNetworkAccessManager(this);
}

CrashReportClient::~CrashReportClient() {
    // Acts only if this client owns the handler.
    crash::uninstall(this);
}

void CrashReportClient::start() {
    if (!dsn_ || started_)
        return;
    // Set before the cache check, so a client without a cache folder still counts as started.
    started_ = true;
    // Without a cache folder there is nowhere to keep records: no old crashes are sent and no
    // handler is installed.
    if (options_.cacheDirectory.empty())
        return;
    std::error_code error;
    fs::create_directories(options_.cacheDirectory, error);
    ::chmod(options_.cacheDirectory.c_str(), 0700);
    sendRecordedCrashes();
    if (options_.installCrashHandler) {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        // The pid and start second make this run's path differ from earlier runs' records, e.g.
        // crash-4321-86400.hvcrash.
        const std::string path =
            (fs::path(options_.cacheDirectory) /
             ("crash-" + std::to_string(::getpid()) + "-" + std::to_string(now) + kCrashFileSuffix))
                .string();
        // refreshCrashTemplate expects its caller to hold mutex_.
        std::lock_guard lock(mutex_);
        handlerInstalled_ = crash::install(this, path);
        if (!handlerInstalled_)
            logWarning("[CrashReport] Another crash handler is active");
        // Publishes a template at once, so a crash before any scope change is still recorded.
        refreshCrashTemplate();
    }
}

void CrashReportClient::configureScope(const std::function<void(CrashReportScope&)>& update) {
    // update runs under the lock, so it must not call methods of this client that lock mutex_;
    // std::mutex is not recursive.
    std::lock_guard lock(mutex_);
    update(scope_);
    // Drops the oldest breadcrumbs beyond the cap: with a cap of 100 and 103 entries, the first
    // three go.
    while (scope_.breadcrumbs.size() > options_.maxBreadcrumbs)
        scope_.breadcrumbs.pop_front();
    refreshCrashTemplate();
}

CrashReportScope CrashReportClient::scope() const {
    std::lock_guard lock(mutex_);
    return scope_;
}

void CrashReportClient::addBreadcrumb(CrashReportBreadcrumb breadcrumb) {
    if (!dsn_)
        return;
    // A default (epoch) timestamp means unset and becomes now, so a breadcrumb cannot be dated
    // exactly at the epoch.
    if (breadcrumb.timestamp == std::chrono::system_clock::time_point{}) {
        breadcrumb.timestamp = std::chrono::system_clock::now();
    }
    std::lock_guard lock(mutex_);
    scope_.breadcrumbs.push_back(std::move(breadcrumb));
    while (scope_.breadcrumbs.size() > options_.maxBreadcrumbs)
        scope_.breadcrumbs.pop_front();
    refreshCrashTemplate();
}

std::string CrashReportClient::eventJson(const CrashReportEvent& event, const CrashReportScope& scope,
                                         std::chrono::system_clock::time_point timestamp) const {
    // Optional fields are added only when set or non-empty; "contexts" appears only when the os or
    // user-info map has entries.
    json payload = {
        {"event_id", event.eventId}, {"timestamp", isoTimestamp(timestamp)},
        {"platform", "native"},      {"level", toString(event.level)},
        {"logger", "halvern"},       {"sdk", {{"name", "halvern.crash-report"}, {"version", "1.0"}}},
    };
    if (!options_.environment.empty())
        payload["environment"] = options_.environment;
    if (!options_.release.empty())
        payload["release"] = options_.release;
    if (event.message)
        payload["message"] = {{"formatted", *event.message}};
    if (event.exception) {
        const auto& exception = *event.exception;
        payload["exception"] = {
            {"values", json::array({{{"type", exception.type},
                                     {"value", exception.value},
                                     {"mechanism",
                                      {{"type", exception.mechanism}, {"handled", exception.handled}}}}})}};
    }
    json contexts = json::object();
    if (!options_.osContext.empty())
        contexts["os"] = options_.osContext;
    if (!event.extraContext.empty())
        contexts["user info"] = event.extraContext;
    if (!contexts.empty())
        payload["contexts"] = contexts;
    if (!scope.tags.empty())
        payload["tags"] = scope.tags;
    if (scope.user) {
        json user = {
            {"id", scope.user->id}, {"email", scope.user->email}, {"username", scope.user->username}};
        // "{{auto}}" is added only when sendDefaultPii is on.
        if (options_.sendDefaultPii)
            user["ip_address"] = "{{auto}}";
        payload["user"] = user;
    }
    if (!scope.breadcrumbs.empty()) {
        json values = json::array();
        for (const auto& crumb : scope.breadcrumbs) {
            values.push_back({{"timestamp", isoTimestamp(crumb.timestamp)},
                              {"type", "default"},
                              {"level", toString(crumb.level)},
                              {"category", crumb.category},
                              {"message", crumb.message}});
        }
        payload["breadcrumbs"] = {{"values", values}};
    }
    // Compact output; the replace handler swaps invalid UTF-8 for replacement characters instead
    // of throwing.
    return payload.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

// Three newline-separated lines: envelope header, item header, payload. The item's length is
// payload.size() in bytes, so it must describe the exact text that follows.
std::string envelope(const std::string& eventId, const std::string& dsn, const char* itemType,
                     const std::string& payload) {
    const json header = {
        {"event_id", eventId}, {"dsn", dsn}, {"sent_at", isoTimestamp(std::chrono::system_clock::now())}};
    const json itemHeader = {
        {"type", itemType}, {"length", payload.size()}, {"content_type", "application/json"}};
    return header.dump() + "\n" + itemHeader.dump() + "\n" + payload + "\n";
}

} // namespace

std::string CrashReportClient::envelopeFor(const CrashReportEvent& event,
                                           const CrashReportScope& scope) const {
    return envelope(event.eventId, options_.dsn, "event",
                    eventJson(event, scope, std::chrono::system_clock::now()));
}

std::string CrashReportClient::captureEvent(CrashReportEvent event,
                                            const std::function<void(CrashReportScope&)>& update) {
    if (!dsn_)
        return {};
    if (event.eventId.empty())
        event.eventId = newEventId();
    CrashReportScope scope;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock; the per-event update then changes only the copy, outside the
        // lock, and scope_ stays as it was.
        scope = scope_;
    }
    if (update)
        update(scope);
    post(event.eventId, envelopeFor(event, scope), {});
    return event.eventId;
}

std::string CrashReportClient::captureMessage(const std::string& message, CrashReportLevel level) {
    CrashReportEvent event = CrashReportEvent::make(level);
    event.message = message;
    return captureEvent(std::move(event));
}

std::string CrashReportClient::captureError(const std::string& domain, long long code,
                                            const std::map<std::string, std::string>& userInfo) {
    CrashReportEvent event = CrashReportEvent::make(CrashReportLevel::Error);
    // Domain "Net" and code -1 give type Net, value "Code: -1", mechanism NSError, handled.
    event.exception = CrashReportException{domain, "Code: " + std::to_string(code), "NSError", true};
    event.extraContext = userInfo;
    return captureEvent(std::move(event));
}

void CrashReportClient::captureFeedback(const CrashReportFeedback& feedback) {
    if (!dsn_)
        return;
    const json payload = {{"event_id", feedback.eventId},
                          {"name", feedback.name},
                          {"email", feedback.email},
                          {"comments", feedback.comments}};
    // Posted as a user_report item under the event id it refers to.
    post(feedback.eventId,
         envelope(feedback.eventId, options_.dsn, "user_report",
                  payload.dump(-1, ' ', false, json::error_handler_t::replace)),
         {});
}

int CrashReportClient::requestsInFlight() const {
    return inFlight_.load();
}

void CrashReportClient::post(std::string eventId, std::string body, std::string crashFile) {
    // fetch_add reserves a slot first; if the count before adding was at the cap, the slot is
    // returned and the report dropped. With a cap of 32 and 32 waiting, the 33rd is dropped.
    // send's reply handler frees each slot.
    if (inFlight_.fetch_add(1) >= static_cast<int>(options_.maxRequestsInFlight)) {
        inFlight_.fetch_sub(1);
        logWarning("[CrashReport] Too many reports waiting for the service; report " + eventId + " dropped");
        return;
    }
    // Always queued, so the caller never waits for the network, whatever its thread.
    QMetaObject::invokeMethod(
        this,
        [this, eventId = std::move(eventId), body = std::move(body), crashFile = std::move(crashFile)] {
            send(eventId, body, crashFile);
        },
        Qt::QueuedConnection);
}

void CrashReportClient::send(const std::string& eventId, const std::string& body,
                             const std::string& crashFile) {
    // dsn_ is set here: post is only reached from methods that checked it.
    QNetworkRequest request(QUrl(QString::fromStdString(dsn_->envelopeUrl())));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-sentry-envelope");
    request.setRawHeader("X-Sentry-Auth", QByteArray::fromStdString(dsn_->authHeader(kClientName)));
    request.setTransferTimeout(30000);
    if (!options_.caFile.empty()) {
        // The extra CAs go into a copy of the default configuration, so the system's stay trusted.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(options_.caFile)));
        request.setSslConfiguration(tls);
    }
    QNetworkReply* reply = network_->post(request, QByteArray::fromStdString(body));
    connect(reply, &QNetworkReply::finished, this, [this, reply, eventId, crashFile] {
        // deleteLater, because the reply is still inside its own finished signal.
        reply->deleteLater();
        // Zero when no HTTP answer arrived; the warning then shows the network error text instead.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool accepted = reply->error() == QNetworkReply::NoError && status / 100 == 2;
        if (!accepted) {
            logWarning("[CrashReport] Report " + eventId + " not delivered: " +
                       (status ? "HTTP " + std::to_string(status) : reply->errorString().toStdString()));
        }
        // A crash record stays for the next start unless the service took it or refused it for good.
        const bool refused = status >= 400 && status < 500 && status != 429;
        if (!crashFile.empty() && (accepted || refused)) {
            std::error_code error;
            fs::remove(crashFile, error);
        }
        // The slot is freed before delivered is emitted.
        inFlight_.fetch_sub(1);
        emit delivered(QString::fromStdString(eventId), accepted);
    });
}

void CrashReportClient::refreshCrashTemplate() {
    // Caller holds mutex_.
    if (!handlerInstalled_)
        return;
    // Each refresh gives the template a fresh event id and an epoch timestamp, which crashEvent
    // replaces with the recorded time.
    CrashReportEvent event = CrashReportEvent::make(CrashReportLevel::Fatal);
    CrashReportScope scope = scope_;
    std::string text = eventJson(event, scope, {});
    // Oldest breadcrumbs go first, one at a time; only if the event still does not fit are all
    // tags dropped, and publishTemplate cuts whatever remains over.
    while (text.size() > crash::kTemplateCapacity && !scope.breadcrumbs.empty()) {
        scope.breadcrumbs.pop_front();
        text = eventJson(event, scope, {});
    }
    if (text.size() > crash::kTemplateCapacity) {
        scope.tags.clear();
        text = eventJson(event, scope, {});
    }
    crash::publishTemplate(text);
}

namespace {

// The event a crash record stands for, or nothing when the record is torn or not ours.
std::optional<json> crashEvent(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    // A record that cannot be sized, or is over twice a template's capacity, counts as unreadable.
    if (error || size > 2 * crash::kTemplateCapacity)
        return std::nullopt;
    std::ifstream in(path);
    std::string magic, signalLine, timeLine;
    std::getline(in, magic);
    std::getline(in, signalLine);
    std::getline(in, timeLine);
    std::stringstream rest;
    rest << in.rdbuf();
    json event = parseJson(rest.str()).value_or(json());
    int signal = 0;
    long long seconds = 0;
    // Needs the magic line, both numbered lines and a JSON object with a string event_id; anything
    // else is unreadable.
    const bool wellFormed = magic == kCrashFileMagic && event.is_object() &&
                            std::sscanf(signalLine.c_str(), "signal %d", &signal) == 1 &&
                            std::sscanf(timeLine.c_str(), "time %lld", &seconds) == 1 &&
                            event.contains("event_id") && event["event_id"].is_string();
    if (!wellFormed)
        return std::nullopt;
    event["level"] = "fatal";
    // Recorded seconds 86400 give 1970-01-02T00:00:00.000Z.
    event["timestamp"] = isoTimestamp(std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
    const std::string name = signalName(signal);
    // Replaces the template's exception with the signal: for SIGSEGV, number 11 on Linux, the
    // value is "Fatal signal SIGSEGV (11)".
    event["exception"] = {
        {"values", json::array({{{"type", name},
                                 {"value", "Fatal signal " + name + " (" + std::to_string(signal) + ")"},
                                 {"mechanism",
                                  {{"type", "signalhandler"},
                                   {"handled", false},
                                   {"meta", {{"signal", {{"number", signal}, {"name", name}}}}}}}}})}};
    return event;
}

} // namespace

void CrashReportClient::sendRecordedCrashes() {
    struct Record {
        fs::path path;
        fs::file_time_type written;
        json event;
    };
    std::vector<Record> records;
    std::error_code error;
    // Not recursive; only regular files with the record extension count, and an unreadable one is
    // deleted at once.
    for (const auto& entry : fs::directory_iterator(options_.cacheDirectory, error)) {
        if (!entry.is_regular_file() || entry.path().extension() != kCrashFileSuffix)
            continue;
        auto event = crashEvent(entry.path());
        if (!event) {
            logWarning("[CrashReport] Unreadable crash record removed: " + entry.path().string());
            fs::remove(entry.path(), error);
            continue;
        }
        records.push_back({entry.path(), entry.last_write_time(error), std::move(*event)});
    }
    // Newest first; whatever lies beyond the cap is dropped so the folder cannot grow without bound
    // while the service stays out of reach.
    std::sort(records.begin(), records.end(),
              [](const Record& a, const Record& b) { return a.written > b.written; });
    // With maxQueuedCrashes 10 and 13 records, the three oldest are deleted from disk and dropped
    // from the list.
    for (size_t i = options_.maxQueuedCrashes; i < records.size(); ++i)
        fs::remove(records[i].path, error);
    if (records.size() > options_.maxQueuedCrashes)
        records.resize(options_.maxQueuedCrashes);

    for (const auto& record : records) {
        const std::string eventId = record.event["event_id"].get<std::string>();
        // Passing the path lets send delete the record once it is accepted or refused for good; a
        // report dropped by post's cap keeps its file for the next start.
        post(eventId,
             envelope(eventId, options_.dsn, "event",
                      record.event.dump(-1, ' ', false, json::error_handler_t::replace)),
             record.path.string());
    }
}

} // namespace hv
