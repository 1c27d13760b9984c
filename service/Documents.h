/*
 * Holds, as one lookup table, the GraphQL text of every operation the desktop client sends, keyed
 * by operation name, so the service can compare an incoming document with the expected one. Each
 * key is the name given after query or mutation in its text. The texts use two-space indentation,
 * line feeds and a __typename field in every selection set, so a copy that differs only in spacing
 * no longer counts as exact. Three of them, servers, currentIp and requestDetails, carry the
 * @product(key: "vpn") directive; appVersion fixes the STABLE channel, and profile and me ask for
 * shortFullName under the alias name.
 */
#pragma once

#include <map>
#include <string>

namespace hv::service {

// The operation documents the desktop client sends, character for character. The service answers
// any document that defines the named operation; the request log says whether the text was exactly
// this one, so client tests can check what went over the wire.
inline const std::map<std::string, std::string>& clientDocuments() {
    // A function-local static is built once, on the first call, with thread-safe initialisation,
    // and because it sits in an inline function it is one table shared by every file that includes
    // this header. The adjacent literals are joined by the compiler, so where the source lines
    // break has no effect on the text; only the \n escapes are line breaks.
    static const std::map<std::string, std::string> docs = {
        {"authenticate", "mutation authenticate($user: AuthenticationInput!) {\n  authenticate(user: $user) "
                         "{\n    __typename\n"
                         "    token\n  }\n}"},
        {"createUser", "mutation createUser($user: CreateUserInput!) {\n  createUser(user: $user) {\n    "
                       "__typename\n    token\n"
                       "  }\n}"},
        {"servers", "query servers @product(key: \"vpn\") {\n  servers {\n    __typename\n    id\n    "
                    "publicKey\n    endpointIp\n"
                    "    dns\n    status\n    datacenter {\n      __typename\n      name\n      country\n    "
                    "  countryName\n"
                    "      state\n      city\n      distance\n    }\n  }\n}"},
        {"currentIp",
         "query currentIp @product(key: \"vpn\") {\n  currentIp {\n    __typename\n    ip\n    country\n"
         "    countryName\n    city\n    state\n    stateCode\n    province\n    provinceCode\n    "
         "postalCode\n"
         "    latitude\n    longitude\n    isp\n    isSecure\n  }\n}"},
        {"requestDetails",
         "mutation requestDetails($serverId: String!, $clientPublicKey: String!) @product(key: \"vpn\") {\n"
         "  requestDetails(server: $serverId, publicKey: $clientPublicKey) {\n    __typename\n    tunnelIp\n"
         "    server {\n      __typename\n      endpointIp\n      publicKey\n      dns\n    }\n  }\n}"},
        {"account",
         "query account {\n  me {\n    __typename\n    id\n    email\n    deletionRequestedAt\n  }\n  "
         "account {\n"
         "    __typename\n    subscriptions {\n      __typename\n      id\n      status\n    }\n    usage {\n"
         "      __typename\n      vpn {\n        __typename\n        available\n      }\n      vpnPlus {\n"
         "        __typename\n        available\n      }\n    }\n  }\n}"},
        {"profile",
         "query profile {\n  me {\n    __typename\n    id\n    name: shortFullName\n    token\n    "
         "firstName\n"
         "    lastName\n    email\n    authyEnabled\n    deletionRequestedAt\n  }\n  account {\n    "
         "__typename\n"
         "    id\n    active\n    owner {\n      __typename\n      fullName\n      firstFamilyName\n"
         "      shortFullName\n      id\n      firstName\n      lastName\n      email\n      authyEnabled\n  "
         "  }\n"
         "    customer {\n      __typename\n      id\n      primaryPaymentSource {\n        __typename\n"
         "        type\n        card\n        paypal\n      }\n    }\n    subscriptions {\n      __typename\n"
         "      status\n      nextBillingAt\n      finalPrice\n      period\n      currencyCode\n"
         "      itemPrices {\n        __typename\n        name\n        period\n        periodUnit\n"
         "        itemFamily {\n          __typename\n          name\n        }\n      }\n    }\n    usage "
         "{\n"
         "      __typename\n      vpn {\n        __typename\n        current\n        limit\n        "
         "available\n"
         "      }\n      vpnPlus {\n        __typename\n        current\n        limit\n        available\n"
         "      }\n      users {\n        __typename\n        limit\n      }\n      list\n    }\n  }\n}"},
        {"me",
         "query me {\n  me {\n    __typename\n    id\n    name: shortFullName\n    token\n    firstName\n"
         "    lastName\n    email\n    authyEnabled\n    deletionRequestedAt\n  }\n}"},
        {"forgotPassword", "mutation forgotPassword($email: String!) {\n  forgotPassword(email: $email)\n}"},
        {"requestDeletion", "mutation requestDeletion {\n  requestDeletion\n}"},
        {"cancelDeletionRequest", "mutation cancelDeletionRequest {\n  cancelDeletionRequest\n}"},
        {"appVersion", "query appVersion($os: ID!) {\n  app(key: $os, channel: STABLE) {\n    __typename\n   "
                       " id\n    name\n"
                       "    version\n    checksum\n    downloadUrl\n    updateUrl\n  }\n}"},
        {"enable2fa", "mutation enable2fa($input: AuthyEnableInput!) {\n  enable2fa(input: $input)\n}"},
        {"verify2fa", "mutation verify2fa($token: String!) {\n  verify2fa(token: $token)\n}"},
        {"qrCode", "query qrCode {\n  qrCode\n}"},
    };
    // The table is returned by const reference, so its fifteen entries are never copied and cannot
    // be changed, and it lives until the program ends.
    return docs;
}

} // namespace hv::service
