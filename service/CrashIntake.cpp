/*
 * Accepts crash-report envelopes for one configured project and keeps them in memory for the admin
 * interface to list or clear. receive first records the request in the request log and takes any
 * fault queued for envelopes, applying its delay. It then checks, in turn, the scripted status,
 * the configuration, the project id and the key before parsing. Every exit goes through one
 * closure, so the log entry is finished with the status sent. Stored envelopes gain the project
 * and the time of receipt.
 */
#include "CrashIntake.h"

#include "FaultQueue.h"
#include "RequestLog.h"
#include "Support.h"

#include <httplib.h>
#include <optional>
#include <regex>
#include <string>
#include <thread>

namespace hv::service {

using nlohmann::json;

namespace {

// "Sentry sentry_version=7, sentry_key=abc, sentry_client=x" -> value of sentry_key
std::string authKey(const std::string& header) {
    static const std::regex re(R"((?:^|[\s,])sentry_key\s*=\s*([^,\s]+))");
    std::smatch m;
    if (std::regex_search(header, m, re))
        return m[1];
    return {};
}

// Envelope: a header line, then items, each an item-header line and a payload of "length" bytes (or,
// without a length, up to the next line feed).
std::optional<json> parseEnvelope(const std::string& body, std::string& problem) {
    // Returns the text up to the next line feed, without the feed, and moves past it; a last line
    // without a feed is returned whole, and nothing comes back once the body is used up.
    size_t pos = 0;
    auto line = [&]() -> std::optional<std::string> {
        if (pos >= body.size())
            return std::nullopt;
        size_t nl = body.find('\n', pos);
        std::string l = body.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? body.size() : nl + 1;
        return l;
    };
    json envelope;
    try {
        auto head = line();
        if (!head) {
            problem = "empty envelope";
            return std::nullopt;
        }
        envelope["header"] = json::parse(*head);
        envelope["items"] = json::array();
        while (pos < body.size()) {
            auto ih = line();
            if (!ih)
                break;
            if (ih->empty())
                continue;
            json itemHeader = json::parse(*ih);
            std::string payload;
            if (itemHeader.contains("length")) {
                // A length that is not a number throws and ends up as "malformed envelope". With
                // the body {}\n{"length":2}\nab\n the payload is ab, and the one line feed after
                // it is skipped.
                size_t len = itemHeader["length"].get<size_t>();
                if (pos + len > body.size()) {
                    problem = "item longer than the envelope";
                    return std::nullopt;
                }
                payload = body.substr(pos, len);
                pos += len;
                if (pos < body.size() && body[pos] == '\n')
                    ++pos;
            } else {
                payload = line().value_or("");
            }
            json item = {{"header", itemHeader}};
            try {
                // Payloads that are JSON are kept parsed; any other payload is kept as the raw
                // string.
                item["payload"] = json::parse(payload);
            } catch (const json::parse_error&) {
                item["payload"] = payload;
            }
            envelope["items"].push_back(item);
        }
    } catch (const std::exception& e) {
        problem = std::string("malformed envelope: ") + e.what();
        return std::nullopt;
    }
    return envelope;
}

} // namespace

CrashIntake::CrashIntake(json config, RequestLog& log, FaultQueue& faults)
    : config_(std::move(config)), log_(log), faults_(faults) {}

void CrashIntake::receive(const httplib::Request& req, httplib::Response& res) {
    std::string project = req.matches[1];
    const size_t index = log_.add(req, {{"operationName", nullptr}, {"envelopeProject", project}});
    const std::optional<json> fault = faults_.take("envelope", json());
    if (fault && fault->contains("delayMs"))
        std::this_thread::sleep_for(std::chrono::milliseconds(fault->value("delayMs", 0)));
    auto done = [&](int status, const json& body) {
        res.status = status;
        res.set_content(body.dump(), "application/json");
        log_.finish(index, status, fault ? *fault : json());
    };
    // kind defaults to "delay", so a fault without a kind only sleeps and then lets the request
    // through; a status fault without a status answers 500.
    if (fault && fault->value("kind", "delay") == "status")
        return done(fault->value("status", 500), {{"detail", "scripted"}});
    if (config_.is_null())
        return done(404, {{"detail", "no crash intake configured"}});
    if (project != config_["projectId"].get<std::string>())
        return done(404, {{"detail", "unknown project"}});
    std::string key = authKey(req.get_header_value("X-Sentry-Auth"));
    // The header's key wins; the sentry_key query parameter is used only when the header has none.
    if (key.empty() && req.has_param("sentry_key"))
        key = req.get_param_value("sentry_key");
    if (key != config_["publicKey"].get<std::string>())
        return done(401, {{"detail", "invalid or missing key"}});
    std::string problem;
    auto envelope = parseEnvelope(req.body, problem);
    if (!envelope)
        return done(400, {{"detail", problem}});
    (*envelope)["receivedAt"] = nowIso();
    (*envelope)["project"] = project;
    json id = (*envelope)["header"].value("event_id", json());
    {
        // Only the store is locked; parsing happens before, so concurrent uploads do not wait on
        // each other while an envelope is parsed.
        std::lock_guard lock(mutex_);
        envelopes_.push_back(std::move(*envelope));
    }
    done(200, {{"id", id}});
}

json CrashIntake::envelopes() const {
    std::lock_guard lock(mutex_);
    return envelopes_;
}

void CrashIntake::clear() {
    std::lock_guard lock(mutex_);
    envelopes_ = json::array();
}

} // namespace hv::service
