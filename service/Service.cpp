#include "Service.h"

#include "Command.h"
#include "Crypto.h"
#include "Documents.h"
#include "TestCertificates.h"

#include <arpa/inet.h>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <httplib.h>
#include <iostream>
#include <optional>
#include <random>
#include <regex>
#include <sched.h>
#include <sstream>
#include <unistd.h>

namespace hv::service {

using nlohmann::json;

namespace {

const char* const kUnauthorizedException = "Rails::GraphQL::UnauthorizedFieldError";

std::string lower(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string nowIso() {
    auto now = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    char out[48];
    std::snprintf(out, sizeof out, "%s.%03dZ", buf, static_cast<int>(ms));
    return out;
}

json gqlError(const std::string& message, const std::optional<std::string>& errorType = std::nullopt,
              const std::optional<std::string>& field = std::nullopt) {
    json e = {{"message", message}};
    if (field)
        e["path"] = json::array({*field});
    if (errorType)
        e["extensions"] = {{"error_type", *errorType}};
    return e;
}

json errorsOnly(json error) {
    return {{"data", nullptr}, {"errors", json::array({std::move(error)})}};
}

json unauthorizedAnswer(const std::string& field) {
    json e = {{"message", "Unauthorized access to field " + field},
              {"locations", json::array({{{"line", 2}, {"column", 3}}})},
              {"path", json::array({field})},
              {"extensions", {{"exception", kUnauthorizedException}}}};
    return errorsOnly(e);
}

// Why a sign-in is refused, as the real service answers it: the code the client maps to its own
// words, and the service's message. An unknown e-mail and a wrong password get the same answer, so
// the answer does not tell which addresses have accounts.
std::optional<std::pair<std::string, std::string>>
signInRefusal(const json* account, const std::string& password, const std::optional<std::string>& token) {
    if (!account || (*account)["password"] != password)
        return std::pair<std::string, std::string>{"not_found", "Invalid e-mail or password"};
    if (account->value("disabled", false))
        return std::pair<std::string, std::string>{"disabled", "This account is disabled"};
    if (!account->value("confirmed", true))
        return std::pair<std::string, std::string>{"unconfirmed", "This account is not confirmed yet"};
    if ((*account)["authyEnabled"] == true && token != Service::kTwoFactorCode)
        return std::pair<std::string, std::string>{"authy", "A two-factor token is required"};
    return std::nullopt;
}

std::optional<uint32_t> parseIPv4(const std::string& text) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        return std::nullopt;
    return ntohl(a.s_addr);
}

std::string formatIPv4(uint32_t v) {
    in_addr a{htonl(v)};
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

// "a.b.0.c" path into a JSON document; numeric parts index arrays.
json* walk(json& doc, const std::string& path, std::string& last) {
    std::vector<std::string> parts;
    std::stringstream ss(path);
    for (std::string p; std::getline(ss, p, '.');)
        parts.push_back(p);
    if (parts.empty())
        return nullptr;
    last = parts.back();
    json* cur = &doc;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const auto& p = parts[i];
        if (cur->is_array()) {
            size_t idx = std::stoul(p);
            if (idx >= cur->size())
                return nullptr;
            cur = &(*cur)[idx];
        } else if (cur->is_object() && cur->contains(p)) {
            cur = &(*cur)[p];
        } else {
            return nullptr;
        }
    }
    return cur;
}

void applyFieldFault(json& body, const json& fault) {
    if (!body.contains("data") || !body["data"].is_object())
        return;
    std::string kind = fault.value("kind", "");
    std::string last;
    json* parent = walk(body["data"], fault.value("path", ""), last);
    if (!parent)
        return;
    if (parent->is_array()) {
        size_t idx = std::stoul(last);
        if (idx >= parent->size())
            return;
        if (kind == "missingField")
            parent->erase(idx);
        else if (kind == "nullField")
            (*parent)[idx] = nullptr;
        else
            (*parent)[idx] = fault.value("value", json());
        return;
    }
    if (!parent->is_object())
        return;
    if (kind == "missingField")
        parent->erase(last);
    else if (kind == "nullField")
        (*parent)[last] = nullptr;
    else
        (*parent)[last] = fault.value("value", json());
}

std::string shortFullName(const json& acc) {
    if (acc.contains("shortFullName"))
        return acc["shortFullName"];
    std::string last = acc["lastName"];
    std::string s = acc["firstName"].get<std::string>();
    if (!last.empty())
        s += " " + last.substr(0, 1) + ".";
    return s;
}

// The Debian package of this tree named "<built>_<architecture>.deb" in the package folder, or empty.
std::filesystem::path builtPackage(const std::string& built, const std::filesystem::path& packageDir) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(packageDir, ec)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind(built + "_", 0) == 0 && file.size() > built.size() + 5 &&
            file.find('_', built.size() + 1) == std::string::npos && file.ends_with(".deb") &&
            entry.is_regular_file(ec))
            return entry.path();
    }
    return {};
}

// The package's bytes; nothing for a built package that has not been made.
std::optional<std::string> packageBytes(const json& pk, const std::filesystem::path& folder,
                                        const std::filesystem::path& packageDir) {
    if (pk.contains("built")) {
        const auto path = builtPackage(pk["built"].get<std::string>(), packageDir);
        if (path.empty()) {
            std::cerr << "[service] " << pk["name"].get<std::string>() << " is not served: no "
                      << pk["built"].get<std::string>() << "_<architecture>.deb in " << packageDir.string()
                      << " (scripts/package makes it)" << std::endl;
            return std::nullopt;
        }
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    if (pk.contains("content"))
        return pk["content"];
    if (pk.contains("file")) {
        std::ifstream in(folder / pk["file"].get<std::string>(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // A deterministic pseudo-random body of the given size, so large downloads need no file.
    std::string out(pk["sizeBytes"].get<size_t>(), '\0');
    std::mt19937 gen(static_cast<uint32_t>(std::hash<std::string>{}(pk["name"].get<std::string>())));
    for (auto& c : out)
        c = static_cast<char>(gen() & 0xff);
    return out;
}

// Which operation a document text defines: the first "query NAME" / "mutation NAME" in it.
bool documentDefines(const std::string& doc, const std::string& kind, const std::string& name) {
    static const std::regex re(R"(^\s*(query|mutation)\s+([_A-Za-z][_0-9A-Za-z]*))");
    std::smatch m;
    if (!std::regex_search(doc, m, re))
        return false;
    return m[1] == kind && m[2] == name;
}

struct Operation {
    const char* kind;
    const char* rootField;
    bool needsToken;
};

const std::map<std::string, Operation>& operations() {
    static const std::map<std::string, Operation> ops = {
        {"authenticate", {"mutation", "authenticate", false}},
        {"createUser", {"mutation", "createUser", false}},
        {"servers", {"query", "servers", true}},
        {"currentIp", {"query", "currentIp", false}},
        {"requestDetails", {"mutation", "requestDetails", true}},
        {"account", {"query", "me", true}},
        {"profile", {"query", "me", true}},
        {"me", {"query", "me", true}},
        {"forgotPassword", {"mutation", "forgotPassword", false}},
        {"requestDeletion", {"mutation", "requestDeletion", true}},
        {"cancelDeletionRequest", {"mutation", "cancelDeletionRequest", true}},
        {"appVersion", {"query", "app", false}},
        {"enable2fa", {"mutation", "enable2fa", true}},
        {"verify2fa", {"mutation", "verify2fa", true}},
        {"qrCode", {"query", "qrCode", true}},
    };
    return ops;
}

json tracker(const json& t, bool full) {
    json o = {{"__typename", "TrackerLimit"}};
    if (full) {
        o["current"] = t["current"];
        o["limit"] = t["limit"];
    }
    o["available"] = t["available"];
    return o;
}

// `token` is always null: the client keeps the profile (this record included) in its plain settings
// file, so the service never hands a sign-in token back inside it.
json meRecord(const json& acc) {
    return {{"__typename", "User"},
            {"id", acc["id"]},
            {"name", shortFullName(acc)},
            {"token", nullptr},
            {"firstName", acc["firstName"]},
            {"lastName", acc["lastName"]},
            {"email", acc["email"]},
            {"authyEnabled", acc["authyEnabled"]},
            {"deletionRequestedAt", acc["deletionRequestedAt"]}};
}

json profileAccount(const json& user) {
    const json& a = user["account"];
    json owner = {
        {"__typename", "User"},
        {"fullName", user["firstName"].get<std::string>() + " " + user["lastName"].get<std::string>()},
        {"firstFamilyName", user["lastName"]},
        {"shortFullName", shortFullName(user)},
        {"id", user["id"]},
        {"firstName", user["firstName"]},
        {"lastName", user["lastName"]},
        {"email", user["email"]},
        {"authyEnabled", user["authyEnabled"]}};
    const json& pay = a["customer"]["primaryPaymentSource"];
    json payment = nullptr;
    if (!pay.is_null())
        payment = {{"__typename", "ChargebeePayment"},
                   {"type", pay["type"]},
                   {"card", pay["card"]},
                   {"paypal", pay["paypal"]}};
    json subs = json::array();
    for (const auto& s : a["subscriptions"]) {
        json items = json::array();
        for (const auto& it : s["itemPrices"]) {
            json family = nullptr;
            if (!it["itemFamily"].is_null())
                family = {{"__typename", "ChargebeeItemFamily"}, {"name", it["itemFamily"]}};
            items.push_back({{"__typename", "ChargebeeItemPrice"},
                             {"name", it["name"]},
                             {"period", it["period"]},
                             {"periodUnit", it["periodUnit"]},
                             {"itemFamily", family}});
        }
        subs.push_back({{"__typename", "ChargebeeSubscription"},
                        {"status", s["status"]},
                        {"nextBillingAt", s["nextBillingAt"]},
                        {"finalPrice", s["finalPrice"]},
                        {"period", s["period"]},
                        {"currencyCode", s["currencyCode"]},
                        {"itemPrices", items}});
    }
    const json& u = a["usage"];
    return {{"__typename", "Account"},
            {"id", a["id"]},
            {"active", a["active"]},
            {"owner", owner},
            {"customer",
             {{"__typename", "ChargebeeCustomer"},
              {"id", a["customer"]["id"]},
              {"primaryPaymentSource", payment}}},
            {"subscriptions", subs},
            {"usage",
             {{"__typename", "AccountUsage"},
              {"vpn", tracker(u["vpn"], true)},
              {"vpnPlus", tracker(u["vpnPlus"], true)},
              {"users", {{"__typename", "TrackerLimit"}, {"limit", u["usersLimit"]}}},
              {"list", u["list"]}}}};
}

// Like a JSON merge patch, except that null sets a field to null instead of removing it: the seed's
// nullable fields must stay present.
void deepMerge(json& target, const json& patch) {
    for (auto& [k, v] : patch.items()) {
        if (v.is_object() && target.contains(k) && target[k].is_object())
            deepMerge(target[k], v);
        else
            target[k] = v;
    }
}

void addFaultHeaders(httplib::Response& res, const json& fault) {
    if (fault.contains("headers") && fault["headers"].is_object())
        for (auto& [k, v] : fault["headers"].items())
            if (v.is_string())
                res.set_header(k.c_str(), v.get<std::string>());
}

// Announces a body and then ends the connection without it: the client sees a broken transfer.
void dropConnection(httplib::Response& res) {
    res.status = 200;
    res.set_content_provider(1024, "application/json",
                             [](size_t, size_t, httplib::DataSink&) { return false; });
}

// The answer one byte at a time with a pause before each: a service that keeps a connection busy
// without ever finishing. A client that gives up ends it at its next byte.
void trickle(httplib::Response& res, int status, std::string body, std::chrono::milliseconds interval) {
    res.status = status;
    const size_t length = body.size();
    res.set_content_provider(
        length, "application/json",
        [body = std::move(body), interval](size_t offset, size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(interval);
            return sink.write(body.data() + offset, 1);
        });
}

std::string bearerToken(const std::string& authorization) {
    const std::string prefix = "Bearer ";
    if (authorization.rfind(prefix, 0) != 0)
        return {};
    return authorization.substr(prefix.size());
}

} // namespace

Service::Service(Seed seed, ServiceOptions options) : seed_(std::move(seed)), options_(std::move(options)) {
    accounts_ = seed_.doc["accounts"];
    const json& servers = seed_.doc["servers"];
    for (size_t i = 0; i < servers.size(); ++i) {
        const json& s = servers[i];
        ServerKeys k;
        if (s.contains("privateKey")) {
            auto pub = publicKeyFor(s["privateKey"]);
            if (!pub)
                throw SeedError("servers[" + std::to_string(i) + "].privateKey: not a WireGuard private key");
            k.privateKey = s["privateKey"];
            k.publicKey = *pub;
        } else {
            auto pair = generateKeyPair();
            k.privateKey = pair.privateKey;
            k.publicKey = pair.publicKey;
        }
        std::string net = s.value("tunnelNetwork", "10.100." + std::to_string(i + 1) + ".0/24");
        auto slash = net.find('/');
        auto base = parseIPv4(net.substr(0, slash));
        int prefix = slash == std::string::npos ? -1 : std::atoi(net.c_str() + slash + 1);
        if (!base || prefix < 8 || prefix > 30)
            throw SeedError("servers[" + std::to_string(i) + "].tunnelNetwork: expected a.b.c.d/8..30");
        uint32_t mask = prefix == 0 ? 0 : ~uint32_t(0) << (32 - prefix);
        k.network = *base & mask;
        k.prefix = prefix;
        k.dead = s.value("dead", false);
        serverKeys_[s["id"]] = k;
    }
    if (seed_.doc.contains("packages"))
        for (const auto& pk : seed_.doc["packages"]) {
            auto bytes = packageBytes(pk, seed_.folder, options_.packageDir);
            if (!bytes)
                continue;
            packageSums_[pk["name"]] = sha256Hex(*bytes);
            packages_[pk["name"]] = std::move(*bytes);
        }
    for (const auto& [id, wg] : options_.wireguard)
        if (!serverKeys_.count(id))
            throw SeedError("wireguard: no server with id " + id);
}

Service::~Service() {
    stop();
}

std::string Service::baseUrl() const {
    std::string host = options_.listenHost;
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    return "https://" + host + ":" + std::to_string(port_);
}

std::filesystem::path Service::caFile() const {
    return certs_ ? certs_->caFile() : std::filesystem::path();
}

void Service::start() {
    std::filesystem::create_directories(options_.stateDir);
    std::vector<std::string> hosts = {options_.listenHost, "localhost", "127.0.0.1"};
    for (const auto& h : options_.certificateHosts)
        hosts.push_back(h);
    certs_ = std::make_unique<TestCertificates>(options_.stateDir, hosts);

    admin_ = std::make_unique<httplib::Server>();
    // Answers go out as they are written: with Nagle's algorithm a reply written in pieces waits for
    // the client's delayed acknowledgement (about 40 ms), which every timing taken against us would
    // carry.
    admin_->set_tcp_nodelay(true);
    installAdminRoutes();
    adminPort_ = options_.adminPort == 0
                     ? admin_->bind_to_any_port("127.0.0.1")
                     : (admin_->bind_to_port("127.0.0.1", options_.adminPort) ? options_.adminPort : -1);
    if (adminPort_ <= 0)
        throw std::runtime_error("admin interface: cannot listen on 127.0.0.1");

    if (!options_.netns.empty()) {
        // Only this thread moves; every thread started below is born in the server namespace, while
        // the admin socket bound above stays on the loopback of the caller's namespace.
        std::string path = "/var/run/netns/" + options_.netns;
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0)
            throw std::runtime_error("cannot enter network namespace " + path);
        close(fd);
        configureWireGuard();
    }

    api_ = std::make_unique<httplib::SSLServer>(certs_->serverCertificate(), certs_->serverKey());
    if (!api_->is_valid())
        throw std::runtime_error("TLS set-up failed");
    api_->set_tcp_nodelay(true);
    installApiRoutes();
    port_ = options_.port == 0
                ? api_->bind_to_any_port(options_.listenHost)
                : (api_->bind_to_port(options_.listenHost, options_.port) ? options_.port : -1);
    if (port_ <= 0)
        throw std::runtime_error("cannot listen on " + options_.listenHost);

    apiThread_ = std::thread([this] { api_->listen_after_bind(); });
    adminThread_ = std::thread([this] { admin_->listen_after_bind(); });
}

void Service::stop() {
    if (api_)
        api_->stop();
    if (admin_)
        admin_->stop();
    if (apiThread_.joinable())
        apiThread_.join();
    if (adminThread_.joinable())
        adminThread_.join();
}

void Service::wait() {
    if (apiThread_.joinable())
        apiThread_.join();
    if (adminThread_.joinable())
        adminThread_.join();
}

// ---------------------------------------------------------------------------------------------------
// Request log and faults

size_t Service::logRequest(const httplib::Request& req, json extra) {
    json headers = json::object();
    for (const auto& [k, v] : req.headers)
        if (k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" && k != "LOCAL_PORT")
            headers[k] = v;
    json entry = {{"seq", ++requestSeq_},
                  {"time", nowIso()},
                  {"method", req.method},
                  {"path", req.path},
                  {"remoteAddr", req.remote_addr},
                  {"remotePort", req.remote_port},
                  {"headers", headers}};
    for (auto& [k, v] : extra.items())
        entry[k] = v;
    requests_.push_back(std::move(entry));
    return requestSeq_;
}

void Service::finishLog(size_t seq, int status, const json& fault) {
    // Found by its number: a test may have emptied the log while a slow answer was on its way, and
    // that answer must not write into (or past) the entries logged since.
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it) {
        if ((*it)["seq"] == seq) {
            (*it)["status"] = status;
            (*it)["fault"] = fault;
            return;
        }
    }
}

std::optional<json> Service::takeFault(const std::string& key, const json& variables) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        std::string op = it->value("operation", "*");
        if (op != key && op != "*")
            continue;
        if (it->contains("variables")) {
            // Only requests whose variables hold these values (e.g. one server of a country).
            bool match = variables.is_object();
            for (auto& [k, v] : (*it)["variables"].items())
                match = match && variables.contains(k) && variables[k] == v;
            if (!match)
                continue;
        }
        json fault = *it;
        int times = it->value("times", 1);
        if (times <= 1)
            faults_.erase(it);
        else
            (*it)["times"] = times - 1;
        return fault;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------
// GraphQL

void Service::installApiRoutes() {
    api_->Post("/graphql/v2",
               [this](const httplib::Request& req, httplib::Response& res) { handleGraphQL(req, res); });
    api_->Get(R"(/downloads/([^/]+))",
              [this](const httplib::Request& req, httplib::Response& res) { handleDownload(req, res); });
    api_->Post(R"(/api/([^/]+)/envelope/?)",
               [this](const httplib::Request& req, httplib::Response& res) { handleEnvelope(req, res); });
}

void Service::handleGraphQL(const httplib::Request& req, httplib::Response& res) {
    json body;
    bool parsed = true;
    try {
        body = json::parse(req.body);
    } catch (const json::parse_error&) {
        parsed = false;
    }
    std::string op;
    if (parsed && body.is_object() && body.contains("operationName") && body["operationName"].is_string())
        op = body["operationName"];

    std::optional<json> fault;
    size_t index;
    {
        std::lock_guard lock(mutex_);
        json extra = {{"operationName", op.empty() ? json() : json(op)},
                      {"body", parsed ? body : json(req.body)}};
        if (parsed && body.is_object() && body.contains("query") && body["query"].is_string()) {
            auto it = clientDocuments().find(op);
            extra["documentExact"] =
                it != clientDocuments().end() && it->second == body["query"].get<std::string>();
        }
        index = logRequest(req, extra);
        fault = takeFault(op, parsed && body.is_object() ? body.value("variables", json()) : json());
    }
    if (fault && fault->contains("delayMs"))
        std::this_thread::sleep_for(std::chrono::milliseconds(fault->value("delayMs", 0)));

    auto reply = [&](int status, const std::string& text, const char* type = "application/json") {
        res.status = status;
        res.set_content(text, type);
        if (fault)
            addFaultHeaders(res, *fault);
        std::lock_guard lock(mutex_);
        finishLog(index, status, fault ? *fault : json());
    };

    std::string kind = fault ? fault->value("kind", "delay") : "";
    if (kind == "drop") {
        dropConnection(res);
        std::lock_guard lock(mutex_);
        finishLog(index, 0, *fault);
        return;
    }
    if (kind == "status") {
        reply(fault->value("status", 500),
              fault->value("body", R"({"errors":[{"message":"Internal Server Error"}]})"));
        return;
    }
    if (kind == "malformed") {
        reply(fault->value("status", 200), R"({"data": {"servers": [)");
        return;
    }
    if (kind == "body") {
        reply(fault->value("status", 200), fault->value("body", ""), "application/json");
        return;
    }
    if (kind == "unauthorized") {
        auto it = operations().find(op);
        reply(fault->value("status", 200),
              unauthorizedAnswer(it != operations().end() ? it->second.rootField : op).dump());
        return;
    }
    if (kind == "graphqlError" && !fault->value("withData", false)) {
        json answer;
        if (fault->contains("errors")) {
            answer["errors"] = (*fault)["errors"];
        } else {
            std::optional<std::string> type;
            if (fault->contains("errorType"))
                type = (*fault)["errorType"].get<std::string>();
            answer["errors"] = json::array({gqlError(fault->value("message", "Something went wrong"), type)});
        }
        answer["data"] = fault->value("data", json());
        reply(fault->value("status", 200), answer.dump());
        return;
    }

    Answer answer;
    if (!parsed || !body.is_object()) {
        answer = {400, errorsOnly(gqlError("The request body is not a JSON object"))};
    } else if (!body.contains("query") || !body["query"].is_string()) {
        answer = {200, errorsOnly(gqlError("No query document given"))};
    } else if (op.empty()) {
        answer = {200, errorsOnly(gqlError("No operationName given"))};
    } else {
        auto it = operations().find(op);
        if (it == operations().end()) {
            answer = {200, errorsOnly(gqlError("Unknown operation \"" + op + "\""))};
        } else if (!documentDefines(body["query"], it->second.kind, op)) {
            answer = {200, errorsOnly(gqlError(std::string("The document does not define the ") +
                                               it->second.kind + " \"" + op + "\""))};
        } else {
            json vars = body.contains("variables") && body["variables"].is_object() ? body["variables"]
                                                                                    : json::object();
            answer = dispatch(op, vars, req.get_header_value("Authorization"), req.remote_addr);
        }
    }
    if (fault && (kind == "missingField" || kind == "nullField" || kind == "setField"))
        applyFieldFault(answer.body, *fault);
    if (kind == "trickle") {
        if (fault)
            addFaultHeaders(res, *fault);
        trickle(res, answer.status, answer.body.dump(),
                std::chrono::milliseconds(fault->value("intervalMs", 2000)));
        std::lock_guard lock(mutex_);
        finishLog(index, answer.status, *fault);
        return;
    }
    if (kind == "graphqlError") { // withData: the normal data next to the errors
        if (fault->contains("errors")) {
            answer.body["errors"] = (*fault)["errors"];
        } else {
            std::optional<std::string> type;
            if (fault->contains("errorType"))
                type = (*fault)["errorType"].get<std::string>();
            answer.body["errors"] =
                json::array({gqlError(fault->value("message", "Something went wrong"), type)});
        }
        answer.status = fault->value("status", 200);
    }
    reply(answer.status, answer.body.dump());
}

Service::Answer Service::dispatch(const std::string& op, const json& vars, const std::string& authorization,
                                  const std::string& remoteAddr) {
    const Operation& info = operations().at(op);
    std::lock_guard lock(mutex_);

    std::string token = bearerToken(authorization);
    json* user = nullptr;
    if (auto t = tokens_.find(token); !token.empty() && t != tokens_.end())
        user = accountById(t->second);
    if (info.needsToken && !user)
        return {200, unauthorizedAnswer(info.rootField)};

    auto missingVar = [&](const std::string& name, const std::string& type) {
        return Answer{200, errorsOnly(gqlError("Variable $" + name + " of type " + type +
                                               " was provided invalid value"))};
    };
    auto stringVar = [&](const json& obj, const std::string& name) -> std::optional<std::string> {
        if (!obj.is_object() || !obj.contains(name) || !obj[name].is_string())
            return std::nullopt;
        return obj[name].get<std::string>();
    };

    if (op == "authenticate" || op == "createUser") {
        const std::string type = op == "authenticate" ? "AuthenticationInput!" : "CreateUserInput!";
        if (!vars.contains("user") || !vars["user"].is_object())
            return missingVar("user", type);
        const json& in = vars["user"];
        auto email = stringVar(in, "email");
        auto password = stringVar(in, "password");
        if (!email || !password)
            return missingVar("user", type);
        json* acc = accountByEmail(*email);
        if (op == "authenticate") {
            if (auto refusal = signInRefusal(acc, *password, stringVar(in, "token")))
                return {
                    200,
                    {{"data", {{"authenticate", nullptr}}},
                     {"errors", json::array({gqlError(refusal->second, refusal->first, "authenticate")})}}};
        } else {
            auto first = stringVar(in, "firstName");
            auto last = stringVar(in, "lastName");
            if (!first || !last)
                return missingVar("user", type);
            if (acc)
                return {200,
                        {{"data", {{"createUser", nullptr}}},
                         {"errors",
                          json::array({gqlError("E-mail already taken", "email_taken", "createUser")})}}};
            if (email->find('@') == std::string::npos)
                return {200,
                        {{"data", {{"createUser", nullptr}}},
                         {"errors",
                          json::array({gqlError("E-mail is invalid", "invalid_email", "createUser")})}}};
            std::string n = std::to_string(++userSeq_);
            json created = {{"id", "new-user-" + n},
                            {"email", *email},
                            {"password", *password},
                            {"firstName", *first},
                            {"lastName", *last},
                            {"authyEnabled", false},
                            {"deletionRequestedAt", nullptr},
                            {"account",
                             {{"id", "new-account-" + n},
                              {"active", false},
                              {"customer", {{"id", "new-customer-" + n}, {"primaryPaymentSource", nullptr}}},
                              {"subscriptions", json::array()},
                              {"usage",
                               {{"vpn", {{"current", 0}, {"limit", 0}, {"available", false}}},
                                {"vpnPlus", {{"current", 0}, {"limit", 0}, {"available", false}}},
                                {"usersLimit", 1},
                                {"list", json::array()}}}}}};
            accounts_.push_back(created);
            acc = &accounts_.back();
        }
        std::string issued = randomHex(32);
        tokens_[issued] = (*acc)["id"];
        return {200, {{"data", {{op, {{"__typename", "User"}, {"token", issued}}}}}}};
    }

    if (op == "servers") {
        json list = json::array();
        for (const auto& s : seed_.doc["servers"]) {
            json dc = nullptr;
            if (!s["datacenter"].is_null()) {
                const json& d = s["datacenter"];
                dc = {{"__typename", "HvVpnDatacenter"}, {"name", d["name"]},   {"country", d["country"]},
                      {"countryName", d["countryName"]}, {"state", d["state"]}, {"city", d["city"]},
                      {"distance", d["distance"]}};
            }
            list.push_back({{"__typename", "HvVpnServer"},
                            {"id", s["id"]},
                            {"publicKey", serverKeys_.at(s["id"]).publicKey},
                            {"endpointIp", s["endpointIp"]},
                            {"dns", s["dns"]},
                            {"status", s["status"]},
                            {"datacenter", dc}});
        }
        return {200, {{"data", {{"servers", list}}}}};
    }

    if (op == "currentIp")
        return {200, {{"data", {{"currentIp", currentIpFor(remoteAddr)}}}}};

    if (op == "requestDetails") {
        auto serverId = stringVar(vars, "serverId");
        if (!serverId)
            return missingVar("serverId", "String!");
        auto publicKey = stringVar(vars, "clientPublicKey");
        if (!publicKey)
            return missingVar("clientPublicKey", "String!");
        auto failWith = [](const std::string& message, const std::string& type) {
            return Answer{200,
                          {{"data", {{"requestDetails", nullptr}}},
                           {"errors", json::array({gqlError(message, type, "requestDetails")})}}};
        };
        json* server = serverById(*serverId);
        if (!server)
            return failWith("Server not found", "not_found");
        if (!isWireGuardKey(*publicKey))
            return failWith("Public key is invalid", "invalid_public_key");
        if (!(*user)["account"]["usage"]["vpn"]["available"].get<bool>())
            return failWith("VPN is not available for this account", "vpn_not_available");
        ServerKeys& keys = serverKeys_.at(*serverId);
        auto gkey = std::make_pair((*user)["id"].get<std::string>(), *serverId);
        auto git = grants_.find(gkey);
        if (git == grants_.end()) {
            uint32_t hosts = (uint32_t(1) << (32 - keys.prefix)) - 2;
            if (keys.nextHost > hosts)
                return failWith("No tunnel addresses left on this server", "server_full");
            git = grants_.emplace(gkey, Grant{keys.nextHost++, {}}).first;
        }
        std::string address = tunnelAddress(keys, git->second.host);
        std::string problem = registerPeer(*serverId, git->second.publicKey, *publicKey, address);
        if (!problem.empty())
            return {200,
                    {{"data", {{"requestDetails", nullptr}}},
                     {"errors", json::array({gqlError("Peer registration failed: " + problem)})}}};
        git->second.publicKey = *publicKey;
        return {200,
                {{"data",
                  {{"requestDetails",
                    {{"__typename", "HvVpnAccess"},
                     {"tunnelIp", address + "/32"},
                     {"server",
                      {{"__typename", "HvVpnServer"},
                       {"endpointIp", (*server)["endpointIp"]},
                       {"publicKey", keys.publicKey},
                       {"dns", (*server)["dns"]}}}}}}}}};
    }

    if (op == "account") {
        json subs = json::array();
        for (const auto& s : (*user)["account"]["subscriptions"])
            subs.push_back(
                {{"__typename", "ChargebeeSubscription"}, {"id", s["id"]}, {"status", s["status"]}});
        const json& u = (*user)["account"]["usage"];
        return {200,
                {{"data",
                  {{"me",
                    {{"__typename", "User"},
                     {"id", (*user)["id"]},
                     {"email", (*user)["email"]},
                     {"deletionRequestedAt", (*user)["deletionRequestedAt"]}}},
                   {"account",
                    {{"__typename", "Account"},
                     {"subscriptions", subs},
                     {"usage",
                      {{"__typename", "AccountUsage"},
                       {"vpn", tracker(u["vpn"], false)},
                       {"vpnPlus", tracker(u["vpnPlus"], false)}}}}}}}}};
    }
    if (op == "profile")
        return {200, {{"data", {{"me", meRecord(*user)}, {"account", profileAccount(*user)}}}}};
    if (op == "me")
        return {200, {{"data", {{"me", meRecord(*user)}}}}};

    if (op == "forgotPassword") {
        if (!stringVar(vars, "email"))
            return missingVar("email", "String!");
        // Always true: the answer must not tell whether an account exists.
        return {200, {{"data", {{"forgotPassword", true}}}}};
    }
    if (op == "requestDeletion") {
        if ((*user)["deletionRequestedAt"].is_null())
            (*user)["deletionRequestedAt"] = nowIso();
        return {200, {{"data", {{"requestDeletion", true}}}}};
    }
    if (op == "cancelDeletionRequest") {
        bool pending = !(*user)["deletionRequestedAt"].is_null();
        (*user)["deletionRequestedAt"] = nullptr;
        return {200, {{"data", {{"cancelDeletionRequest", pending}}}}};
    }
    if (op == "appVersion") {
        auto os = stringVar(vars, "os");
        if (!os)
            return missingVar("os", "ID!");
        if (seed_.doc.contains("apps"))
            for (const auto& app : seed_.doc["apps"])
                if (app["os"] == *os)
                    return {200, {{"data", {{"app", appInfo(app)}}}}};
        return {200, errorsOnly(gqlError("No app published for " + *os, "not_found", "app"))};
    }
    if (op == "enable2fa") {
        const json input = vars.value("input", json());
        auto cellphone = stringVar(input, "cellphone");
        auto countryCode = stringVar(input, "countryCode");
        if (!cellphone || !countryCode)
            return missingVar("input", "AuthyEnableInput!");
        if (cellphone->empty() || countryCode->empty())
            return {200, {{"data", {{"enable2fa", false}}}}};
        // No text message goes out: the code is fixed, so a test can verify with it.
        twoFactorCodes_[(*user)["id"].get<std::string>()] = kTwoFactorCode;
        return {200, {{"data", {{"enable2fa", true}}}}};
    }
    if (op == "verify2fa") {
        auto code = stringVar(vars, "token");
        if (!code)
            return missingVar("token", "String!");
        auto pending = twoFactorCodes_.find((*user)["id"].get<std::string>());
        const bool verified = pending != twoFactorCodes_.end() && pending->second == *code;
        if (verified) {
            twoFactorCodes_.erase(pending);
            (*user)["authyEnabled"] = true;
        }
        return {200, {{"data", {{"verify2fa", verified}}}}};
    }
    if (op == "qrCode") {
        json code = nullptr;
        if ((*user)["authyEnabled"] == true)
            code = "otpauth://totp/Halvern:" + (*user)["email"].get<std::string>() + "?issuer=Halvern";
        return {200, {{"data", {{"qrCode", code}}}}};
    }
    return {200, errorsOnly(gqlError("Unknown operation \"" + op + "\""))};
}

json Service::appInfo(const json& app) const {
    json pkg = app["package"];
    json url = nullptr, sum = nullptr;
    if (pkg.is_string()) {
        url = baseUrl() + "/downloads/" + pkg.get<std::string>();
        // A built package not made yet has no checksum; its download answers 404.
        if (auto it = packageSums_.find(pkg.get<std::string>()); it != packageSums_.end())
            sum = it->second;
    }
    return {{"__typename", "App"},
            {"id", app["id"]},
            {"name", app["name"]},
            {"version", app["version"]},
            {"checksum", app.contains("checksum") ? app["checksum"] : sum},
            {"downloadUrl", app.contains("downloadUrl") ? app["downloadUrl"] : url},
            {"updateUrl", app.contains("updateUrl") ? app["updateUrl"] : url}};
}

json Service::currentIpFor(const std::string& address) const {
    json info = seed_.doc["currentIp"];
    auto ip = parseIPv4(address);
    // No service on the internet sees a caller on loopback: such a caller (the non-root demo, the
    // screenshots) is answered with the seed's public address, when it names one.
    const bool loopback = address == "::1" || (ip && (*ip >> 24) == 127);
    if (!loopback || !info.contains("ip"))
        info["ip"] = address;
    if (ip)
        for (const auto& s : seed_.doc["servers"]) {
            const ServerKeys& k = serverKeys_.at(s["id"]);
            uint32_t mask = ~uint32_t(0) << (32 - k.prefix);
            if ((*ip & mask) != k.network || s["datacenter"].is_null())
                continue;
            const json& d = s["datacenter"];
            info["country"] = d["country"];
            info["countryName"] = d["countryName"];
            info["city"] = d["city"];
            info["state"] = d["state"].is_null() ? "" : d["state"].get<std::string>();
            info["stateCode"] = info["state"];
            info["province"] = "";
            info["provinceCode"] = "";
            info["postalCode"] = "";
            if (d.contains("latitude"))
                info["latitude"] = d["latitude"];
            if (d.contains("longitude"))
                info["longitude"] = d["longitude"];
            info["isp"] = "Halvern VPN";
            info["isSecure"] = true;
            break;
        }
    json out = {{"__typename", "HvVpnIpInfo"}};
    for (const char* k : {"ip", "country", "countryName", "city", "state", "stateCode", "province",
                          "provinceCode", "postalCode", "latitude", "longitude", "isp", "isSecure"})
        out[k] = info[k];
    return out;
}

std::string Service::tunnelAddress(const ServerKeys& keys, uint32_t host) const {
    return formatIPv4(keys.network + host);
}

std::string Service::registerPeer(const std::string& serverId, const std::string& oldKey,
                                  const std::string& newKey, const std::string& address) {
    auto wg = options_.wireguard.find(serverId);
    if (wg == options_.wireguard.end() || serverKeys_.at(serverId).dead)
        return {};
    const std::string& ifname = wg->second.interface;
    if (!oldKey.empty() && oldKey != newKey)
        runCommand({"wg", "set", ifname, "peer", oldKey, "remove"});
    auto r = runCommand({"wg", "set", ifname, "peer", newKey, "allowed-ips", address + "/32"});
    if (r.status != 0) {
        std::cerr << "[service] wg set " << ifname << " failed: " << r.output << std::endl;
        return r.output.empty() ? "wg failed" : r.output;
    }
    return {};
}

void Service::setServerDead(const std::string& serverId, bool dead) {
    ServerKeys& keys = serverKeys_.at(serverId);
    if (keys.dead == dead)
        return;
    keys.dead = dead;
    auto wg = options_.wireguard.find(serverId);
    if (wg == options_.wireguard.end())
        return;
    for (const auto& [key, grant] : grants_) {
        if (key.second != serverId || grant.publicKey.empty())
            continue;
        if (dead)
            runCommand({"wg", "set", wg->second.interface, "peer", grant.publicKey, "remove"});
        else
            runCommand({"wg", "set", wg->second.interface, "peer", grant.publicKey, "allowed-ips",
                        tunnelAddress(keys, grant.host) + "/32"});
    }
}

void Service::configureWireGuard() {
    for (const auto& [id, wg] : options_.wireguard) {
        const ServerKeys& keys = serverKeys_.at(id);
        auto r = runCommand({"wg", "set", wg.interface, "private-key", "/dev/stdin", "listen-port",
                             std::to_string(wg.listenPort)},
                            keys.privateKey + "\n");
        if (r.status != 0)
            throw std::runtime_error("wg set " + wg.interface + ": " + r.output);
    }
}

json* Service::accountByEmail(const std::string& email) {
    std::string want = lower(email);
    for (auto& a : accounts_)
        if (lower(a["email"]) == want)
            return &a;
    return nullptr;
}

json* Service::accountById(const std::string& id) {
    for (auto& a : accounts_)
        if (a["id"] == id)
            return &a;
    return nullptr;
}

json* Service::serverById(const std::string& id) {
    for (auto& s : seed_.doc["servers"])
        if (s["id"] == id)
            return &s;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Download host and crash intake

void Service::handleDownload(const httplib::Request& req, httplib::Response& res) {
    std::string name = req.matches[1];
    std::optional<json> fault;
    size_t index;
    {
        std::lock_guard lock(mutex_);
        index = logRequest(req, {{"operationName", nullptr}, {"download", name}});
        fault = takeFault("download", {{"name", name}});
    }
    if (fault && fault->contains("delayMs"))
        std::this_thread::sleep_for(std::chrono::milliseconds(fault->value("delayMs", 0)));
    std::string kind = fault ? fault->value("kind", "delay") : "";
    std::lock_guard lock(mutex_);
    if (fault)
        addFaultHeaders(res, *fault);
    if (kind == "drop") {
        dropConnection(res);
    } else if (kind == "status") {
        res.status = fault->value("status", 500);
        res.set_content(fault->value("body", ""), "text/plain");
    } else if (kind == "body") {
        res.status = fault->value("status", 200);
        res.set_content(fault->value("body", ""), "application/octet-stream");
    } else if (auto it = packages_.find(name); it != packages_.end()) {
        res.status = 200;
        res.set_content(it->second, "application/octet-stream");
    } else {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
    }
    finishLog(index, kind == "drop" ? 0 : res.status, fault ? *fault : json());
}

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

void Service::handleEnvelope(const httplib::Request& req, httplib::Response& res) {
    std::string project = req.matches[1];
    std::optional<json> fault;
    size_t index;
    {
        std::lock_guard lock(mutex_);
        index = logRequest(req, {{"operationName", nullptr}, {"envelopeProject", project}});
        fault = takeFault("envelope", json());
    }
    if (fault && fault->contains("delayMs"))
        std::this_thread::sleep_for(std::chrono::milliseconds(fault->value("delayMs", 0)));
    std::lock_guard lock(mutex_);
    auto done = [&](int status, const json& body) {
        res.status = status;
        res.set_content(body.dump(), "application/json");
        finishLog(index, status, fault ? *fault : json());
    };
    if (fault && fault->value("kind", "delay") == "status")
        return done(fault->value("status", 500), {{"detail", "scripted"}});
    if (!seed_.doc.contains("crashIntake"))
        return done(404, {{"detail", "no crash intake configured"}});
    const json& ci = seed_.doc["crashIntake"];
    if (project != ci["projectId"].get<std::string>())
        return done(404, {{"detail", "unknown project"}});
    std::string key = authKey(req.get_header_value("X-Sentry-Auth"));
    if (key.empty() && req.has_param("sentry_key"))
        key = req.get_param_value("sentry_key");
    if (key != ci["publicKey"].get<std::string>())
        return done(401, {{"detail", "invalid or missing key"}});
    std::string problem;
    auto envelope = parseEnvelope(req.body, problem);
    if (!envelope)
        return done(400, {{"detail", problem}});
    (*envelope)["receivedAt"] = nowIso();
    (*envelope)["project"] = project;
    envelopes_.push_back(*envelope);
    json id = (*envelope)["header"].value("event_id", json());
    done(200, {{"id", id}});
}

// ---------------------------------------------------------------------------------------------------
// Admin interface

void Service::installAdminRoutes() {
    auto sendJson = [](httplib::Response& res, const json& body, int status = 200) {
        res.status = status;
        res.set_content(body.dump(2), "application/json");
    };
    auto parseBody = [](const httplib::Request& req) -> std::optional<json> {
        try {
            return req.body.empty() ? json::object() : json::parse(req.body);
        } catch (const json::parse_error&) {
            return std::nullopt;
        }
    };

    admin_->Get("/admin/health", [=](const httplib::Request&, httplib::Response& res) {
        sendJson(res, {{"ok", true}});
    });
    admin_->Get("/admin/info", [=, this](const httplib::Request&, httplib::Response& res) {
        sendJson(res, {{"baseUrl", baseUrl()},
                       {"graphqlUrl", baseUrl() + "/graphql/v2"},
                       {"caFile", caFile().string()},
                       {"port", port_},
                       {"adminPort", adminPort_},
                       {"wireguard", !options_.wireguard.empty()}});
    });

    admin_->Post("/admin/faults", [=, this](const httplib::Request& req, httplib::Response& res) {
        auto body = parseBody(req);
        static const std::set<std::string> kinds = {
            "status",       "malformed",    "body",      "delay",    "drop",   "graphqlError",
            "unauthorized", "missingField", "nullField", "setField", "trickle"};
        if (!body || !body->is_object())
            return sendJson(res, {{"error", "expected a JSON object"}}, 400);
        std::string kind = body->value("kind", "");
        if (!kinds.count(kind))
            return sendJson(res, {{"error", "unknown fault kind \"" + kind + "\""}}, 400);
        if ((kind == "missingField" || kind == "nullField" || kind == "setField") && !body->contains("path"))
            return sendJson(res, {{"error", "this kind needs a path"}}, 400);
        // Types are checked here so a mistyped fault is refused now, not when a request meets it.
        const std::vector<std::pair<const char*, json::value_t>> types = {
            {"operation", json::value_t::string},
            {"status", json::value_t::number_unsigned},
            {"times", json::value_t::number_unsigned},
            {"delayMs", json::value_t::number_unsigned},
            {"intervalMs", json::value_t::number_unsigned},
            {"body", json::value_t::string},
            {"path", json::value_t::string},
            {"message", json::value_t::string},
            {"errorType", json::value_t::string},
            {"errors", json::value_t::array},
            {"headers", json::value_t::object},
            {"variables", json::value_t::object},
            {"withData", json::value_t::boolean}};
        for (const auto& [key, type] : types)
            if (body->contains(key) && (*body)[key].type() != type &&
                !(type == json::value_t::number_unsigned && (*body)[key].is_number_integer() &&
                  (*body)[key].get<long long>() >= 0))
                return sendJson(res, {{"error", std::string("\"") + key + "\" has the wrong type"}}, 400);
        if (body->contains("times") && (*body)["times"].get<long long>() < 1)
            return sendJson(res, {{"error", "\"times\" must be at least 1"}}, 400);
        if (!body->contains("operation"))
            (*body)["operation"] = "*";
        if (!body->contains("times"))
            (*body)["times"] = 1;
        std::lock_guard lock(mutex_);
        faults_.push_back(*body);
        sendJson(res, {{"queued", *body}});
    });
    admin_->Get("/admin/faults", [=, this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        sendJson(res, {{"faults", json(faults_)}});
    });
    admin_->Delete("/admin/faults", [=, this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        faults_.clear();
        sendJson(res, {{"ok", true}});
    });

    admin_->Get("/admin/requests", [=, this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        json out = json::array();
        for (const auto& r : requests_) {
            if (req.has_param("operation") &&
                r.value("operationName", json()) != req.get_param_value("operation"))
                continue;
            if (req.has_param("path") && r["path"] != req.get_param_value("path"))
                continue;
            out.push_back(r);
        }
        sendJson(res, {{"requests", out}});
    });
    admin_->Delete("/admin/requests", [=, this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        requests_ = json::array();
        sendJson(res, {{"ok", true}});
    });

    admin_->Get("/admin/crash-reports", [=, this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        sendJson(res, {{"envelopes", envelopes_}});
    });
    admin_->Delete("/admin/crash-reports", [=, this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        envelopes_ = json::array();
        sendJson(res, {{"ok", true}});
    });

    admin_->Get("/admin/grants", [=, this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        json out = json::array();
        for (const auto& [key, g] : grants_)
            out.push_back({{"userId", key.first},
                           {"serverId", key.second},
                           {"publicKey", g.publicKey},
                           {"tunnelIp", tunnelAddress(serverKeys_.at(key.second), g.host) + "/32"}});
        sendJson(res, {{"grants", out}});
    });

    admin_->Post(R"(/admin/servers/([^/]+))", [=, this](const httplib::Request& req, httplib::Response& res) {
        auto body = parseBody(req);
        std::string id = req.matches[1];
        if (!body || !body->contains("dead") || !(*body)["dead"].is_boolean())
            return sendJson(res, {{"error", "expected {\"dead\": true|false}"}}, 400);
        std::lock_guard lock(mutex_);
        if (!serverKeys_.count(id))
            return sendJson(res, {{"error", "no server " + id}}, 404);
        setServerDead(id, (*body)["dead"]);
        sendJson(res, {{"id", id}, {"dead", serverKeys_.at(id).dead}});
    });

    admin_->Post("/admin/tokens/revoke", [=, this](const httplib::Request& req, httplib::Response& res) {
        auto body = parseBody(req);
        if (!body)
            return sendJson(res, {{"error", "expected JSON"}}, 400);
        std::lock_guard lock(mutex_);
        std::string userId;
        if (body->contains("email")) {
            json* acc = accountByEmail(body->value("email", ""));
            if (!acc)
                return sendJson(res, {{"error", "no such account"}}, 404);
            userId = (*acc)["id"];
        }
        size_t revoked = 0;
        for (auto it = tokens_.begin(); it != tokens_.end();) {
            if (userId.empty() || it->second == userId) {
                it = tokens_.erase(it);
                ++revoked;
            } else {
                ++it;
            }
        }
        sendJson(res, {{"revoked", revoked}});
    });

    admin_->Get(R"(/admin/accounts/([^/]+))", [=, this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        json* acc = accountByEmail(req.matches[1]);
        if (!acc)
            return sendJson(res, {{"error", "no such account"}}, 404);
        sendJson(res, *acc);
    });
    admin_->Post(R"(/admin/accounts/([^/]+))",
                 [=, this](const httplib::Request& req, httplib::Response& res) {
                     auto patch = parseBody(req);
                     if (!patch || !patch->is_object())
                         return sendJson(res, {{"error", "expected a JSON merge patch"}}, 400);
                     std::lock_guard lock(mutex_);
                     json* acc = accountByEmail(req.matches[1]);
                     if (!acc)
                         return sendJson(res, {{"error", "no such account"}}, 404);
                     json changed = *acc;
                     deepMerge(changed, *patch);
                     try {
                         Seed::validateAccount(changed, "account");
                     } catch (const SeedError& e) {
                         return sendJson(res, {{"error", e.what()}}, 400);
                     }
                     if (changed["id"] != (*acc)["id"])
                         return sendJson(res, {{"error", "the id cannot change"}}, 400);
                     *acc = changed;
                     sendJson(res, *acc);
                 });
    admin_->Post(R"(/admin/apps/([^/]+))", [=, this](const httplib::Request& req, httplib::Response& res) {
        auto patch = parseBody(req);
        if (!patch || !patch->is_object())
            return sendJson(res, {{"error", "expected a JSON merge patch"}}, 400);
        std::lock_guard lock(mutex_);
        if (!seed_.doc.contains("apps"))
            return sendJson(res, {{"error", "no apps"}}, 404);
        for (auto& app : seed_.doc["apps"]) {
            if (app["os"] != req.matches[1].str())
                continue;
            json changed = app;
            deepMerge(changed, *patch);
            try {
                Seed::validateApp(changed, "app");
                // A built package the build has not made yet is still the seed's: it is served once made.
                const auto named = [&](const json& name) {
                    for (const auto& pk : seed_.doc.value("packages", json::array()))
                        if (pk["name"] == name)
                            return true;
                    return false;
                };
                if (changed["package"].is_string() && !named(changed["package"]))
                    throw SeedError("app.package: names no package of the seed");
            } catch (const SeedError& e) {
                return sendJson(res, {{"error", e.what()}}, 400);
            }
            app = changed;
            return sendJson(res, appInfo(app));
        }
        sendJson(res, {{"error", "no such app"}}, 404);
    });
}

} // namespace hv::service
