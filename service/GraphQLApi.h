#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace hv::service {

class Accounts;
class FaultQueue;
class Releases;
class RequestLog;
class WireGuardServers;

// POST /graphql/v2: the operations the desktop client sends, each answered as the real service
// answers it, with the scripted faults laid over the answers.
class GraphQLApi {
public:
    struct Parts {
        Accounts& accounts;
        WireGuardServers& servers;
        Releases& releases;
        RequestLog& log;
        FaultQueue& faults;
    };
    // `seed` is the seed document (its servers and current-IP record); `baseUrl` names this service
    // in download links.
    GraphQLApi(const nlohmann::json& seed, Parts parts, std::function<std::string()> baseUrl);

    void handle(const httplib::Request& req, httplib::Response& res);

    struct Answer {
        int status = 200;
        nlohmann::json body;
    };
    // One operation's request, once its document and token have been checked.
    struct Call {
        const std::string& operation;
        const nlohmann::json& vars;
        const nlohmann::json* user; // the signed-in user, for an operation that needs a token
        const std::string& remoteAddr;
    };

private:
    Answer answer(const std::string& op, const nlohmann::json& body, const httplib::Request& req);
    Answer dispatch(const std::string& op, const nlohmann::json& vars, const std::string& authorization,
                    const std::string& remoteAddr);

    Answer authenticate(const Call& call);
    Answer createUser(const Call& call);
    Answer servers(const Call& call);
    Answer currentIp(const Call& call);
    Answer requestDetails(const Call& call);
    Answer account(const Call& call);
    Answer profile(const Call& call);
    Answer me(const Call& call);
    Answer forgotPassword(const Call& call);
    Answer requestDeletion(const Call& call);
    Answer cancelDeletionRequest(const Call& call);
    Answer appVersion(const Call& call);
    Answer enable2fa(const Call& call);
    Answer verify2fa(const Call& call);
    Answer qrCode(const Call& call);

    Answer tokenFor(const std::string& op, const std::string& userId);
    nlohmann::json currentIpFor(const std::string& address) const;

    struct Operation {
        const char* kind;
        const char* rootField;
        bool needsToken;
        Answer (GraphQLApi::*handler)(const Call&);
    };
    static const std::map<std::string, Operation>& operations();

    const nlohmann::json& seed_;
    Parts parts_;
    std::function<std::string()> baseUrl_;
};

} // namespace hv::service
