/*
 * Serves a GraphQL endpoint over HTTP from seed data and shared parts: accounts, servers,
 * releases, the request log and the fault queue. handle parses the body, logs the request and
 * takes any matching scripted fault. The fault then either replaces the answer, or the real answer
 * is built through answer and dispatch and the fault alters it afterwards. answer checks that the
 * document defines a known operation of the right kind. dispatch turns the bearer token into a
 * user, refuses operations that need a token when no user is found, and calls the handler named in
 * the operations table. Handlers return a status with a JSON body shaped like the service's
 * answers.
 */
#include "GraphQLApi.h"

#include "Accounts.h"
#include "Crypto.h"
#include "Documents.h"
#include "FaultQueue.h"
#include "Releases.h"
#include "RequestLog.h"
#include "Support.h"
#include "WireGuardServers.h"

#include <httplib.h>
#include <regex>
#include <sstream>
#include <thread>

namespace hv::service {

using nlohmann::json;

namespace {

const char* const kUnauthorizedException = "Rails::GraphQL::UnauthorizedFieldError";
// The type a Rails GraphQL endpoint answers with. Spelled out with its charset it also keeps httplib
// from compressing the answer: for a client that accepts "br" (Qt does) httplib compresses at Brotli's
// top quality, a level meant for static files compressed once, which costs several milliseconds on
// every small answer; a real service compresses its dynamic answers at a fast level or not at all.
const char* const kAnswerType = "application/json; charset=utf-8";

// Builds one error entry. path and extensions appear only when given, so gqlError("x") is just
// {"message":"x"}.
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
    // data is null because the error stands in for the whole operation.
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
    // The checks run in this order. A disabled account with a wrong password still gets not_found,
    // and the two-factor code is asked for only once every other check has passed.
    if (!account || (*account)["password"] != password)
        return std::pair<std::string, std::string>{"not_found", "Invalid e-mail or password"};
    if (account->value("disabled", false))
        return std::pair<std::string, std::string>{"disabled", "This account is disabled"};
    if (!account->value("confirmed", true))
        return std::pair<std::string, std::string>{"unconfirmed", "This account is not confirmed yet"};
    // Compared with == true, so a missing or null authyEnabled counts as off.
    if ((*account)["authyEnabled"] == true && token != Accounts::kTwoFactorCode)
        return std::pair<std::string, std::string>{"authy", "A two-factor token is required"};
    return std::nullopt;
}

// "a.b.0.c" path into a JSON document; numeric parts index arrays.
json* walk(json& doc, const std::string& path, std::string& last) {
    // Returns the container holding the last part and writes that part to last, so the caller can
    // erase or replace it. For example, "servers.0.id" gives the object servers[0] with last set
    // to "id". The result is null when any step is missing or out of range, and an empty path
    // yields no parts at all.
    std::vector<std::string> parts;
    std::stringstream ss(path);
    for (std::string p; std::getline(ss, p, '.');)
        parts.push_back(p);
    if (parts.empty())
        return nullptr;
    last = parts.back();
    json* cur = &doc;
    // Stops one part short of the end: the caller resolves the last part itself, because setField
    // may have to create it.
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
    // Edits the answer's data in place. An answer without a data object, or a path that does not
    // resolve, leaves the body as it was. missingField removes the entry, nullField sets it to
    // null, and setField writes the fault's value, or null when the fault has none.
    if (!body.contains("data") || !body["data"].is_object())
        return;
    std::string kind = fault.value("kind", "");
    std::string last;
    json* parent = walk(body["data"], fault.value("path", ""), last);
    if (!parent)
        return;
    // In an array, missingField shifts the later elements down, and setField can only replace an
    // existing index, never append.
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
    // In an object, setField adds the key when it is absent, while erasing an absent key changes
    // nothing.
    if (kind == "missingField")
        parent->erase(last);
    else if (kind == "nullField")
        (*parent)[last] = nullptr;
    else
        (*parent)[last] = fault.value("value", json());
}

std::string shortFullName(const json& acc) {
    // A stored shortFullName wins. Otherwise the first name is joined to the last name's first
    // letter, so "Ann" and "Lee" give "Ann L.", and an empty last name gives just "Ann".
    if (acc.contains("shortFullName"))
        return acc["shortFullName"];
    std::string last = acc["lastName"];
    std::string s = acc["firstName"].get<std::string>();
    if (!last.empty())
        s += " " + last.substr(0, 1) + ".";
    return s;
}

// Which operation a document text defines: the first "query NAME" / "mutation NAME" in it.
bool documentDefines(const std::string& doc, const std::string& kind, const std::string& name) {
    // Anchored at the very start with only leading whitespace allowed, so a document that opens
    // with a comment or a fragment does not match. The kind and the name must both equal what the
    // operation table expects.
    static const std::regex re(R"(^\s*(query|mutation)\s+([_A-Za-z][_0-9A-Za-z]*))");
    std::smatch m;
    if (!std::regex_search(doc, m, re))
        return false;
    return m[1] == kind && m[2] == name;
}

// full adds current and limit. The short form, used by account, carries only available.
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

// Reshapes the stored user and its account into the profile answer. A null payment source or item
// family stays null rather than becoming an empty object.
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

// The answer one byte at a time with a pause before each: a service that keeps a connection busy
// without ever finishing. A client that gives up ends it at its next byte.
void trickle(httplib::Response& res, int status, std::string body, std::chrono::milliseconds interval) {
    // httplib calls the provider with growing offsets, and each call writes one byte. A 10-byte
    // body therefore takes ten intervals: 20 seconds at the 2000 ms default. The body is moved
    // into the provider because the provider runs after this function has returned.
    res.status = status;
    const size_t length = body.size();
    res.set_content_provider(
        length, "application/json",
        [body = std::move(body), interval](size_t offset, size_t, httplib::DataSink& sink) {
            // Sleeps before writing, so even the first byte arrives late.
            std::this_thread::sleep_for(interval);
            return sink.write(body.data() + offset, 1);
        });
}

std::string bearerToken(const std::string& authorization) {
    const std::string prefix = "Bearer ";
    // The prefix check is case-sensitive: "bearer x" gives an empty token.
    if (authorization.rfind(prefix, 0) != 0)
        return {};
    return authorization.substr(prefix.size());
}

std::optional<std::string> stringVar(const json& obj, const std::string& name) {
    // Null when obj is not an object, lacks the name, or holds something other than a string, so a
    // numeric e-mail counts as missing.
    if (!obj.is_object() || !obj.contains(name) || !obj[name].is_string())
        return std::nullopt;
    return obj[name].get<std::string>();
}

GraphQLApi::Answer missingVar(const std::string& name, const std::string& type) {
    // Status 200 with data null, the way a GraphQL service reports a variable that failed its
    // type.
    return {200,
            errorsOnly(gqlError("Variable $" + name + " of type " + type + " was provided invalid value"))};
}

// An operation's error in its own field, as the service reports a refusal.
GraphQLApi::Answer fieldError(const std::string& field, const std::string& message,
                              const std::optional<std::string>& errorType) {
    // data holds the field as null, and the error's path names that field, with the code under
    // extensions.error_type.
    return {200,
            {{"data", {{field, nullptr}}}, {"errors", json::array({gqlError(message, errorType, field)})}}};
}

// A graphqlError fault's errors.
json scriptedErrors(const json& fault) {
    // Errors given in the fault pass through as they stand. Otherwise one error is built from
    // message and errorType, with a generic message when none is set.
    if (fault.contains("errors"))
        return fault["errors"];
    std::optional<std::string> type;
    if (fault.contains("errorType"))
        type = fault["errorType"].get<std::string>();
    return json::array({gqlError(fault.value("message", "Something went wrong"), type)});
}

struct Credentials {
    std::string email, password;
};

std::optional<Credentials> credentials(const json& vars) {
    // Null unless vars.user is an object holding string email and password; callers answer a null
    // with missingVar.
    if (!vars.contains("user") || !vars["user"].is_object())
        return std::nullopt;
    auto email = stringVar(vars["user"], "email");
    auto password = stringVar(vars["user"], "password");
    if (!email || !password)
        return std::nullopt;
    return Credentials{*email, *password};
}

} // namespace

const std::map<std::string, GraphQLApi::Operation>& GraphQLApi::operations() {
    // Keyed by operationName. The second string is the root field named in unauthorized answers,
    // while the document itself must define an operation named by the key, so account's document
    // must begin "query account". account, profile and me all report the root field me.
    static const std::map<std::string, Operation> ops = {
        {"authenticate", {"mutation", "authenticate", false, &GraphQLApi::authenticate}},
        {"createUser", {"mutation", "createUser", false, &GraphQLApi::createUser}},
        {"servers", {"query", "servers", true, &GraphQLApi::servers}},
        {"currentIp", {"query", "currentIp", false, &GraphQLApi::currentIp}},
        {"requestDetails", {"mutation", "requestDetails", true, &GraphQLApi::requestDetails}},
        {"account", {"query", "me", true, &GraphQLApi::account}},
        {"profile", {"query", "me", true, &GraphQLApi::profile}},
        {"me", {"query", "me", true, &GraphQLApi::me}},
        {"forgotPassword", {"mutation", "forgotPassword", false, &GraphQLApi::forgotPassword}},
        {"requestDeletion", {"mutation", "requestDeletion", true, &GraphQLApi::requestDeletion}},
        {"cancelDeletionRequest",
         {"mutation", "cancelDeletionRequest", true, &GraphQLApi::cancelDeletionRequest}},
        {"appVersion", {"query", "app", false, &GraphQLApi::appVersion}},
        {"enable2fa", {"mutation", "enable2fa", true, &GraphQLApi::enable2fa}},
        {"verify2fa", {"mutation", "verify2fa", true, &GraphQLApi::verify2fa}},
        {"qrCode", {"query", "qrCode", true, &GraphQLApi::qrCode}},
    };
    return ops;
}

GraphQLApi::GraphQLApi(const json& seed, Parts parts, std::function<std::string()> baseUrl)
    : seed_(seed), parts_(parts), baseUrl_(std::move(baseUrl)) {}

void GraphQLApi::handle(const httplib::Request& req, httplib::Response& res) {
    // A body that is not JSON is still logged, as its raw text, and still answered; parsed records
    // which case applies.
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

    json extra = {{"operationName", op.empty() ? json() : json(op)},
                  {"body", parsed ? body : json(req.body)}};
    if (parsed && body.is_object() && body.contains("query") && body["query"].is_string()) {
        auto it = clientDocuments().find(op);
        // Records whether the query text equals, byte for byte, the document clientDocuments holds
        // for that operation name.
        extra["documentExact"] =
            it != clientDocuments().end() && it->second == body["query"].get<std::string>();
    }
    // Logged before the fault is taken, so every request is recorded, dropped ones included. index
    // ties each later finish call to this entry.
    const size_t index = parts_.log.add(req, extra);
    // Without an operation name, only "*" faults match. Without variables, a fault that lists
    // variables never matches.
    const std::optional<json> fault =
        parts_.faults.take(op, parsed && body.is_object() ? body.value("variables", json()) : json());
    // A delay applies on top of whatever the fault's kind does, before any answer is built.
    if (fault && fault->contains("delayMs"))
        std::this_thread::sleep_for(std::chrono::milliseconds(fault->value("delayMs", 0)));

    // Sends an answer, adds the fault's headers, and closes the log entry. The drop and trickle
    // branches close their entries themselves.
    auto reply = [&](int status, const std::string& text) {
        res.status = status;
        res.set_content(text, kAnswerType);
        if (fault)
            addFaultHeaders(res, *fault);
        parts_.log.finish(index, status, fault ? *fault : json());
    };

    // Faults that take the place of the answer.
    std::string kind = fault ? fault->value("kind", "delay") : "";
    if (kind == "drop") {
        dropConnection(res);
        // Status 0 marks in the log that no answer was sent.
        parts_.log.finish(index, 0, *fault);
        return;
    }
    if (kind == "status")
        return reply(fault->value("status", 500),
                     fault->value("body", R"({"errors":[{"message":"Internal Server Error"}]})"));
    if (kind == "malformed")
        return reply(fault->value("status", 200), R"({"data": {"servers": [)");
    if (kind == "body")
        return reply(fault->value("status", 200), fault->value("body", ""));
    if (kind == "unauthorized") {
        // Names the operation's root field, so an unauthorized fault on account reports the field
        // me; an unknown operation reports its own name.
        auto it = operations().find(op);
        return reply(fault->value("status", 200),
                     unauthorizedAnswer(it != operations().end() ? it->second.rootField : op).dump());
    }
    // Without withData the errors replace the answer entirely, and data comes from the fault, null
    // by default.
    if (kind == "graphqlError" && !fault->value("withData", false)) {
        json answer;
        answer["errors"] = scriptedErrors(*fault);
        answer["data"] = fault->value("data", json());
        return reply(fault->value("status", 200), answer.dump());
    }

    // Faults that change the answer.
    Answer result = parsed && body.is_object()
                        ? answer(op, body, req)
                        : Answer{400, errorsOnly(gqlError("The request body is not a JSON object"))};
    if (kind == "missingField" || kind == "nullField" || kind == "setField")
        applyFieldFault(result.body, *fault);
    if (kind == "trickle") {
        // The headers are added here because reply is not used. The log is finished once the
        // provider is set, before any byte goes out.
        addFaultHeaders(res, *fault);
        trickle(res, result.status, result.body.dump(),
                std::chrono::milliseconds(fault->value("intervalMs", 2000)));
        parts_.log.finish(index, result.status, *fault);
        return;
    }
    // The scripted errors overwrite any errors the real answer had, and the fault may override the
    // status.
    if (kind == "graphqlError") { // withData: the normal data next to the errors
        result.body["errors"] = scriptedErrors(*fault);
        result.status = fault->value("status", 200);
    }
    reply(result.status, result.body.dump());
}

// The answer to a request whose body is a JSON object.
GraphQLApi::Answer GraphQLApi::answer(const std::string& op, const json& body, const httplib::Request& req) {
    // Each refusal is a 200 with errors only, the way GraphQL reports a bad request. Variables
    // that are not an object are treated as empty.
    if (!body.contains("query") || !body["query"].is_string())
        return {200, errorsOnly(gqlError("No query document given"))};
    if (op.empty())
        return {200, errorsOnly(gqlError("No operationName given"))};
    auto it = operations().find(op);
    if (it == operations().end())
        return {200, errorsOnly(gqlError("Unknown operation \"" + op + "\""))};
    if (!documentDefines(body["query"], it->second.kind, op))
        return {200, errorsOnly(gqlError(std::string("The document does not define the ") + it->second.kind +
                                         " \"" + op + "\""))};
    json vars =
        body.contains("variables") && body["variables"].is_object() ? body["variables"] : json::object();
    return dispatch(op, vars, req.get_header_value("Authorization"), req.remote_addr);
}

GraphQLApi::Answer GraphQLApi::dispatch(const std::string& op, const json& vars,
                                        const std::string& authorization, const std::string& remoteAddr) {
    // answer has already found op in the table.
    const Operation& info = operations().at(op);
    // The user is looked up even for operations that need no token. user keeps that copy alive
    // while the handler runs, because Call holds only a pointer into it.
    const std::optional<json> user = parts_.accounts.byToken(bearerToken(authorization));
    if (info.needsToken && !user)
        return {200, unauthorizedAnswer(info.rootField)};
    return (this->*info.handler)(Call{op, vars, user ? &*user : nullptr, remoteAddr});
}

GraphQLApi::Answer GraphQLApi::tokenFor(const std::string& op, const std::string& userId) {
    // Answers op with a freshly issued token; both sign-in and sign-up end here.
    return {200, {{"data", {{op, {{"__typename", "User"}, {"token", parts_.accounts.issueToken(userId)}}}}}}};
}

GraphQLApi::Answer GraphQLApi::authenticate(const Call& call) {
    auto given = credentials(call.vars);
    if (!given)
        return missingVar("user", "AuthenticationInput!");
    // Looked up before any check, so that signInRefusal gives one answer for both an unknown
    // e-mail and a wrong password.
    const auto acc = parts_.accounts.byEmail(given->email);
    if (auto refusal =
            signInRefusal(acc ? &*acc : nullptr, given->password, stringVar(call.vars["user"], "token")))
        return fieldError("authenticate", refusal->second, refusal->first);
    // Reached only after signInRefusal passed, which needs an account, so acc holds one.
    return tokenFor(call.operation, (*acc)["id"]);
}

GraphQLApi::Answer GraphQLApi::createUser(const Call& call) {
    const std::string type = "CreateUserInput!";
    auto given = credentials(call.vars);
    if (!given)
        return missingVar("user", type);
    auto first = stringVar(call.vars["user"], "firstName");
    auto last = stringVar(call.vars["user"], "lastName");
    if (!first || !last)
        return missingVar("user", type);
    // Taken is checked before the address's shape, so a taken address reports email_taken whatever
    // its form.
    if (parts_.accounts.byEmail(given->email))
        return fieldError("createUser", "E-mail already taken", "email_taken");
    if (given->email.find('@') == std::string::npos)
        return fieldError("createUser", "E-mail is invalid", "invalid_email");
    auto created = parts_.accounts.signUp(given->email, given->password, *first, *last);
    if (!created) // taken meanwhile
        return fieldError("createUser", "E-mail already taken", "email_taken");
    return tokenFor(call.operation, (*created)["id"]);
}

GraphQLApi::Answer GraphQLApi::servers(const Call&) {
    json list = json::array();
    // Copies only the listed datacenter fields, and a null datacenter stays null. The public key
    // comes from the servers part, not from the seed.
    for (const auto& s : seed_["servers"]) {
        json dc = nullptr;
        if (!s["datacenter"].is_null()) {
            const json& d = s["datacenter"];
            dc = {{"__typename", "HvVpnDatacenter"}, {"name", d["name"]},   {"country", d["country"]},
                  {"countryName", d["countryName"]}, {"state", d["state"]}, {"city", d["city"]},
                  {"distance", d["distance"]}};
        }
        list.push_back({{"__typename", "HvVpnServer"},
                        {"id", s["id"]},
                        {"publicKey", parts_.servers.publicKey(s["id"])},
                        {"endpointIp", s["endpointIp"]},
                        {"dns", s["dns"]},
                        {"status", s["status"]},
                        {"datacenter", dc}});
    }
    return {200, {{"data", {{"servers", list}}}}};
}

GraphQLApi::Answer GraphQLApi::currentIp(const Call& call) {
    return {200, {{"data", {{"currentIp", currentIpFor(call.remoteAddr)}}}}};
}

json GraphQLApi::currentIpFor(const std::string& address) const {
    // Starts from the seed's currentIp record. The caller's address then replaces ip unless the
    // loopback rule below keeps the seed's ip.
    json info = seed_["currentIp"];
    auto ip = parseIPv4(address);
    // No service on the internet sees a caller on loopback: such a caller (the non-root demo, the
    // screenshots) is answered with the seed's public address, when it names one.
    const bool loopback = address == "::1" || (ip && (*ip >> 24) == 127);
    // A caller not on loopback always sees its own address. A loopback caller sees the seed's ip,
    // or its own address when the seed names none.
    if (!loopback || !info.contains("ip"))
        info["ip"] = address;
    if (ip)
        for (const auto& s : seed_["servers"]) {
            if (!parts_.servers.carries(s["id"], *ip) || s["datacenter"].is_null())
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
    // Copies a fixed set of keys. A key that neither the seed nor a server supplied comes out
    // null, because operator[] on the non-const info inserts it.
    for (const char* k : {"ip", "country", "countryName", "city", "state", "stateCode", "province",
                          "provinceCode", "postalCode", "latitude", "longitude", "isp", "isSecure"})
        out[k] = info[k];
    return out;
}

GraphQLApi::Answer GraphQLApi::requestDetails(const Call& call) {
    // Checks run in this order: variables, server, key shape, the account's VPN availability, then
    // the grant. call.user is set, because this operation needs a token.
    auto serverId = stringVar(call.vars, "serverId");
    if (!serverId)
        return missingVar("serverId", "String!");
    auto publicKey = stringVar(call.vars, "clientPublicKey");
    if (!publicKey)
        return missingVar("clientPublicKey", "String!");
    const json* server = nullptr;
    for (const auto& s : seed_["servers"])
        if (s["id"] == *serverId)
            server = &s;
    if (!server)
        return fieldError("requestDetails", "Server not found", "not_found");
    if (!isWireGuardKey(*publicKey))
        return fieldError("requestDetails", "Public key is invalid", "invalid_public_key");
    const json& user = *call.user;
    if (!user["account"]["usage"]["vpn"]["available"].get<bool>())
        return fieldError("requestDetails", "VPN is not available for this account", "vpn_not_available");
    auto granted = parts_.servers.grant(user["id"], *serverId, *publicKey);
    // A refusal with an error type becomes a field error. One without a type becomes a bare error
    // next to requestDetails null.
    if (const auto* refusal = std::get_if<WireGuardServers::Refusal>(&granted))
        return refusal->errorType ? fieldError("requestDetails", refusal->message, refusal->errorType)
                                  : Answer{200,
                                           {{"data", {{"requestDetails", nullptr}}},
                                            {"errors", json::array({gqlError(refusal->message)})}}};
    const auto& access = std::get<WireGuardServers::Access>(granted);
    return {200,
            {{"data",
              {{"requestDetails",
                {{"__typename", "HvVpnAccess"},
                 {"tunnelIp", access.tunnelAddress + "/32"},
                 {"server",
                  {{"__typename", "HvVpnServer"},
                   {"endpointIp", (*server)["endpointIp"]},
                   {"publicKey", access.serverPublicKey},
                   {"dns", (*server)["dns"]}}}}}}}}};
}

GraphQLApi::Answer GraphQLApi::account(const Call& call) {
    // Answers both me and account: subscriptions carry only id and status, and usage carries only
    // availability.
    const json& user = *call.user;
    json subs = json::array();
    for (const auto& s : user["account"]["subscriptions"])
        subs.push_back({{"__typename", "ChargebeeSubscription"}, {"id", s["id"]}, {"status", s["status"]}});
    const json& u = user["account"]["usage"];
    return {200,
            {{"data",
              {{"me",
                {{"__typename", "User"},
                 {"id", user["id"]},
                 {"email", user["email"]},
                 {"deletionRequestedAt", user["deletionRequestedAt"]}}},
               {"account",
                {{"__typename", "Account"},
                 {"subscriptions", subs},
                 {"usage",
                  {{"__typename", "AccountUsage"},
                   {"vpn", tracker(u["vpn"], false)},
                   {"vpnPlus", tracker(u["vpnPlus"], false)}}}}}}}}};
}

GraphQLApi::Answer GraphQLApi::profile(const Call& call) {
    return {200, {{"data", {{"me", meRecord(*call.user)}, {"account", profileAccount(*call.user)}}}}};
}

GraphQLApi::Answer GraphQLApi::me(const Call& call) {
    return {200, {{"data", {{"me", meRecord(*call.user)}}}}};
}

GraphQLApi::Answer GraphQLApi::forgotPassword(const Call& call) {
    if (!stringVar(call.vars, "email"))
        return missingVar("email", "String!");
    // Always true: the answer must not tell whether an account exists.
    return {200, {{"data", {{"forgotPassword", true}}}}};
}

GraphQLApi::Answer GraphQLApi::requestDeletion(const Call& call) {
    // The request is stamped with the current time in ISO form.
    parts_.accounts.requestDeletion((*call.user)["id"], nowIso());
    return {200, {{"data", {{"requestDeletion", true}}}}};
}

GraphQLApi::Answer GraphQLApi::cancelDeletionRequest(const Call& call) {
    // Whatever cancelDeletion returns becomes the field's value.
    const bool pending = parts_.accounts.cancelDeletion((*call.user)["id"]);
    return {200, {{"data", {{"cancelDeletionRequest", pending}}}}};
}

GraphQLApi::Answer GraphQLApi::appVersion(const Call& call) {
    auto os = stringVar(call.vars, "os");
    if (!os)
        return missingVar("os", "ID!");
    // baseUrl_ is called on every request rather than fixed at construction.
    if (auto app = parts_.releases.appFor(*os, baseUrl_()))
        return {200, {{"data", {{"app", *app}}}}};
    // data is null, and the error's path is app with error_type not_found.
    return {200, errorsOnly(gqlError("No app published for " + *os, "not_found", "app"))};
}

GraphQLApi::Answer GraphQLApi::enable2fa(const Call& call) {
    const json input = call.vars.value("input", json());
    auto cellphone = stringVar(input, "cellphone");
    auto countryCode = stringVar(input, "countryCode");
    if (!cellphone || !countryCode)
        return missingVar("input", "AuthyEnableInput!");
    // Numbers that are present but empty get false, not an error.
    if (cellphone->empty() || countryCode->empty())
        return {200, {{"data", {{"enable2fa", false}}}}};
    // No text message goes out: the code is fixed, so a test can verify with it.
    parts_.accounts.startTwoFactor((*call.user)["id"], Accounts::kTwoFactorCode);
    return {200, {{"data", {{"enable2fa", true}}}}};
}

GraphQLApi::Answer GraphQLApi::verify2fa(const Call& call) {
    auto code = stringVar(call.vars, "token");
    if (!code)
        return missingVar("token", "String!");
    // Whatever verifyTwoFactor returns becomes the field's value.
    const bool verified = parts_.accounts.verifyTwoFactor((*call.user)["id"], *code);
    return {200, {{"data", {{"verify2fa", verified}}}}};
}

GraphQLApi::Answer GraphQLApi::qrCode(const Call& call) {
    const json& user = *call.user;
    json code = nullptr;
    // Only an account with two-factor on gets a code; any other account gets null.
    if (user["authyEnabled"] == true)
        code = "otpauth://totp/Halvern:" + user["email"].get<std::string>() + "?issuer=Halvern";
    return {200, {{"data", {{"qrCode", code}}}}};
}

} // namespace hv::service
