/*
 * Registers the admin endpoints on an httplib server, each a lambda that parses an optional JSON
 * body or path capture, calls one of the shared service parts and answers with indented JSON. The
 * parts are held as references, so each handler acts on the same accounts, servers, releases,
 * crash intake, request log and fault queue that the rest of the service uses, and those parts
 * must outlive the server. Refusals are JSON objects with an "error" field: 400 for a body that
 * fails to parse or has the wrong shape, 404 for an unknown account or server, and any status a
 * part reports through its outcome variant.
 */
#include "AdminRoutes.h"

#include "Accounts.h"
#include "CrashIntake.h"
#include "FaultQueue.h"
#include "Releases.h"
#include "RequestLog.h"
#include "WireGuardServers.h"

#include <httplib.h>
#include <optional>
#include <variant>

namespace hv::service {

using nlohmann::json;

namespace {

void sendJson(httplib::Response& res, const json& body, int status = 200) {
    res.status = status;
    res.set_content(body.dump(2), "application/json");
}

// An empty body counts as an empty object, so a bare POST such as a token revoke without a body is
// accepted; only a JSON syntax error yields nothing, which the callers turn into 400.
std::optional<json> parseBody(const httplib::Request& req) {
    try {
        return req.body.empty() ? json::object() : json::parse(req.body);
    } catch (const json::parse_error&) {
        return std::nullopt;
    }
}

// A record after a change, or the status and reason of its refusal.
void sendOutcome(httplib::Response& res, const std::variant<json, std::pair<int, std::string>>& outcome) {
    // A refusal pair carries its own status: {404, "no such account"} becomes status 404 with
    // {"error": "no such account"}, while a record is sent with 200.
    if (const auto* refusal = std::get_if<std::pair<int, std::string>>(&outcome))
        return sendJson(res, {{"error", refusal->second}}, refusal->first);
    sendJson(res, std::get<json>(outcome));
}

// Absent and empty differ: ?path= gives an empty string, while no path parameter at all gives
// nothing, so the log listing can tell an omitted filter from an empty one.
std::optional<std::string> param(const httplib::Request& req, const char* name) {
    if (!req.has_param(name))
        return std::nullopt;
    return req.get_param_value(name);
}

} // namespace

AdminRoutes::AdminRoutes(Parts parts, std::function<json()> info, std::function<std::string()> baseUrl)
    : parts_(parts), info_(std::move(info)), baseUrl_(std::move(baseUrl)) {}

void AdminRoutes::install(httplib::Server& server) {
    server.Get("/admin/health", [](const httplib::Request&, httplib::Response& res) {
        sendJson(res, {{"ok", true}});
    });
    server.Get("/admin/info",
               [this](const httplib::Request&, httplib::Response& res) { sendJson(res, info_()); });
    installFaultsAndRequests(server);
    installCrashReports(server);
    installServers(server);
    installAccounts(server);
    installApps(server);
}

void AdminRoutes::installFaultsAndRequests(httplib::Server& server) {
    server.Post("/admin/faults", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = parseBody(req);
        if (!body || !body->is_object())
            return sendJson(res, {{"error", "expected a JSON object"}}, 400);
        if (auto refusal = parts_.faults.push(*body))
            return sendJson(res, {{"error", *refusal}}, 400);
        sendJson(res, {{"queued", *body}});
    });
    server.Get("/admin/faults", [this](const httplib::Request&, httplib::Response& res) {
        sendJson(res, {{"faults", parts_.faults.list()}});
    });
    server.Delete("/admin/faults", [this](const httplib::Request&, httplib::Response& res) {
        parts_.faults.clear();
        sendJson(res, {{"ok", true}});
    });

    server.Get("/admin/requests", [this](const httplib::Request& req, httplib::Response& res) {
        sendJson(res, {{"requests", parts_.log.list(param(req, "operation"), param(req, "path"))}});
    });
    server.Delete("/admin/requests", [this](const httplib::Request&, httplib::Response& res) {
        parts_.log.clear();
        sendJson(res, {{"ok", true}});
    });
}

void AdminRoutes::installCrashReports(httplib::Server& server) {
    server.Get("/admin/crash-reports", [this](const httplib::Request&, httplib::Response& res) {
        sendJson(res, {{"envelopes", parts_.crashIntake.envelopes()}});
    });
    server.Delete("/admin/crash-reports", [this](const httplib::Request&, httplib::Response& res) {
        parts_.crashIntake.clear();
        sendJson(res, {{"ok", true}});
    });
}

void AdminRoutes::installServers(httplib::Server& server) {
    server.Get("/admin/grants", [this](const httplib::Request&, httplib::Response& res) {
        sendJson(res, {{"grants", parts_.servers.grants()}});
    });
    server.Post(R"(/admin/servers/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = parseBody(req);
        std::string id = req.matches[1];
        // contains is false for any body that is not an object, so an array or a number also gets
        // 400 here; dead must be a JSON boolean, not "true" or 1.
        if (!body || !body->contains("dead") || !(*body)["dead"].is_boolean())
            return sendJson(res, {{"error", "expected {\"dead\": true|false}"}}, 400);
        // setDead answers nothing for an unknown id, which becomes 404; otherwise the flag it
        // reports is echoed back with the id.
        auto dead = parts_.servers.setDead(id, (*body)["dead"]);
        if (!dead)
            return sendJson(res, {{"error", "no server " + id}}, 404);
        sendJson(res, {{"id", id}, {"dead", *dead}});
    });
}

void AdminRoutes::installAccounts(httplib::Server& server) {
    server.Post("/admin/tokens/revoke", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = parseBody(req);
        if (!body)
            return sendJson(res, {{"error", "expected JSON"}}, 400);
        std::optional<std::string> email;
        // Without an email key the optional stays empty and every token is revoked; with one, only
        // that account's tokens are revoked, and an unknown account gives 404.
        if (body->contains("email"))
            email = body->value("email", "");
        auto revoked = parts_.accounts.revokeTokens(email);
        if (!revoked)
            return sendJson(res, {{"error", "no such account"}}, 404);
        sendJson(res, {{"revoked", *revoked}});
    });
    server.Get(R"(/admin/accounts/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        auto acc = parts_.accounts.byEmail(req.matches[1]);
        if (!acc)
            return sendJson(res, {{"error", "no such account"}}, 404);
        sendJson(res, *acc);
    });
    server.Post(R"(/admin/accounts/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        auto patch = parseBody(req);
        if (!patch || !patch->is_object())
            return sendJson(res, {{"error", "expected a JSON merge patch"}}, 400);
        sendOutcome(res, parts_.accounts.patch(req.matches[1], *patch));
    });
}

void AdminRoutes::installApps(httplib::Server& server) {
    server.Post(R"(/admin/apps/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        auto patch = parseBody(req);
        if (!patch || !patch->is_object())
            return sendJson(res, {{"error", "expected a JSON merge patch"}}, 400);
        // baseUrl_ is called on each request, so the app records get the service's address as it
        // is at that moment.
        sendOutcome(res, parts_.releases.patchApp(req.matches[1], *patch, baseUrl_()));
    });
}

} // namespace hv::service
