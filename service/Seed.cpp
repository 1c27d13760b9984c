/*
 * Checks a seed document against the shape the service expects and throws SeedError at the first
 * mismatch, naming the field by a path such as "accounts[1].account.usage.vpn.limit". Small
 * helpers share that path string: field finds a key, need adds a kind check with an optional null,
 * optional skips absent keys, and at appends an index. parse walks the top-level sections in a
 * fixed order (accounts, servers, currentIp, then the optional packages, apps and crashIntake) and
 * also checks uniqueness and cross-references. Packages come before apps because apps refer to
 * package names. load reads and parses the file, then hands the document and its folder to parse.
 */
#include "Seed.h"

#include <fstream>
#include <set>
#include <sstream>

namespace hv::service {

using nlohmann::json;

namespace {

// Every error goes through here, so messages read "path: what", e.g. "servers[0].id: duplicate
// id".
[[noreturn]] void fail(const std::string& path, const std::string& what) {
    throw SeedError(path + ": " + what);
}

// A parent that is not an object is reported at its own path, and a missing key at "path.key"; the
// returned reference points into obj.
const json& field(const json& obj, const std::string& key, const std::string& path) {
    if (!obj.is_object())
        fail(path, "expected an object");
    auto it = obj.find(key);
    if (it == obj.end())
        fail(path + "." + key, "missing");
    return *it;
}

// Number accepts integers and floats alike, Integer only whole JSON numbers, so 1.5 passes Number
// but fails Integer.
enum class Kind { String, Bool, Integer, Number, Object, Array };

const char* kindName(Kind k) {
    switch (k) {
    case Kind::String:
        return "a string";
    case Kind::Bool:
        return "a boolean";
    case Kind::Integer:
        return "an integer";
    case Kind::Number:
        return "a number";
    case Kind::Object:
        return "an object";
    case Kind::Array:
        return "an array";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

bool isKind(const json& v, Kind k) {
    switch (k) {
    case Kind::String:
        return v.is_string();
    case Kind::Bool:
        return v.is_boolean();
    case Kind::Integer:
        return v.is_number_integer();
    case Kind::Number:
        return v.is_number();
    case Kind::Object:
        return v.is_object();
    case Kind::Array:
        return v.is_array();
    }
    return false;
}

// Required key of the given kind; with `nullable` the key must still be present but may be null.
const json& need(const json& obj, const std::string& key, const std::string& path, Kind k,
                 bool nullable = false) {
    // The key has to exist even when nullable; null passes only with nullable set, and the message
    // then says so, e.g. "servers[0].datacenter.distance: expected a number or null".
    const json& v = field(obj, key, path);
    if (v.is_null() && nullable)
        return v;
    if (!isKind(v, k))
        fail(path + "." + key, std::string("expected ") + kindName(k) + (nullable ? " or null" : ""));
    return v;
}

// An absent key passes; a present one is checked exactly as need checks it, so with nullable false
// a present null fails.
void optional(const json& obj, const std::string& key, const std::string& path, Kind k, bool nullable) {
    if (obj.contains(key))
        need(obj, key, path, k, nullable);
}

// at("accounts", 2) gives "accounts[2]".
std::string at(const std::string& path, size_t i) {
    return path + "[" + std::to_string(i) + "]";
}

// With full set the tracker also needs integer current and limit; available is checked either way.
void validateTracker(const json& obj, const std::string& path, bool full) {
    if (full) {
        need(obj, "current", path, Kind::Integer);
        need(obj, "limit", path, Kind::Integer);
    }
    need(obj, "available", path, Kind::Bool);
}

void validateServer(const json& s, const std::string& path) {
    need(s, "id", path, Kind::String);
    need(s, "endpointIp", path, Kind::String);
    need(s, "status", path, Kind::String);
    const json& dns = need(s, "dns", path, Kind::Object);
    // Keys of dns are free and only the values must be strings; an empty object passes.
    for (auto& [k, v] : dns.items())
        if (!v.is_string())
            fail(path + ".dns." + k, "expected a string");
    // A null datacenter skips all its fields; latitude and longitude may be absent but not null.
    const json& dc = need(s, "datacenter", path, Kind::Object, true);
    if (!dc.is_null()) {
        std::string p = path + ".datacenter";
        for (const char* k : {"name", "country", "countryName", "city"})
            need(dc, k, p, Kind::String);
        need(dc, "state", p, Kind::String, true);
        need(dc, "distance", p, Kind::Number, true);
        optional(dc, "latitude", p, Kind::Number, false);
        optional(dc, "longitude", p, Kind::Number, false);
    }
    optional(s, "dead", path, Kind::Bool, false);
    optional(s, "privateKey", path, Kind::String, false);
    optional(s, "tunnelNetwork", path, Kind::String, false);
}

} // namespace

// Also run on its own for a patched account; the first failure throws, so each call reports one
// problem.
void Seed::validateAccount(const json& a, const std::string& path) {
    if (!a.is_object())
        fail(path, "expected an object");
    for (const char* k : {"id", "email", "password", "firstName", "lastName"})
        need(a, k, path, Kind::String);
    optional(a, "shortFullName", path, Kind::String, false);
    // authyEnabled and deletionRequestedAt must be present even when null, while shortFullName,
    // disabled and confirmed may be left out.
    need(a, "authyEnabled", path, Kind::Bool, true);
    optional(a, "disabled", path, Kind::Bool, false);
    optional(a, "confirmed", path, Kind::Bool, false);
    need(a, "deletionRequestedAt", path, Kind::String, true);
    const json& acc = need(a, "account", path, Kind::Object);
    std::string ap = path + ".account";
    need(acc, "id", ap, Kind::String);
    need(acc, "active", ap, Kind::Bool);
    const json& customer = need(acc, "customer", ap, Kind::Object);
    need(customer, "id", ap + ".customer", Kind::String);
    // A null payment source skips its fields; otherwise card and paypal must both be present, each
    // an object or null.
    const json& pay = need(customer, "primaryPaymentSource", ap + ".customer", Kind::Object, true);
    if (!pay.is_null()) {
        std::string pp = ap + ".customer.primaryPaymentSource";
        need(pay, "type", pp, Kind::String);
        need(pay, "card", pp, Kind::Object, true);
        need(pay, "paypal", pp, Kind::Object, true);
    }
    const json& subs = need(acc, "subscriptions", ap, Kind::Array);
    // An empty subscriptions array passes; entries are checked in index order, so the first bad
    // one is the one named.
    for (size_t i = 0; i < subs.size(); ++i) {
        std::string sp = at(ap + ".subscriptions", i);
        const json& s = subs[i];
        need(s, "id", sp, Kind::String);
        need(s, "status", sp, Kind::String, true);
        need(s, "nextBillingAt", sp, Kind::String, true);
        need(s, "finalPrice", sp, Kind::Number);
        const json& period = need(s, "period", sp, Kind::Object, true);
        // A null period is allowed; an object period may hold any keys, each a string or null.
        if (period.is_object())
            for (auto& [k, v] : period.items())
                if (!v.is_string() && !v.is_null())
                    fail(sp + ".period." + k, "expected a string or null");
        need(s, "currencyCode", sp, Kind::String, true);
        const json& items = need(s, "itemPrices", sp, Kind::Array);
        for (size_t j = 0; j < items.size(); ++j) {
            std::string ip = at(sp + ".itemPrices", j);
            need(items[j], "name", ip, Kind::String);
            need(items[j], "period", ip, Kind::Integer, true);
            need(items[j], "periodUnit", ip, Kind::String, true);
            need(items[j], "itemFamily", ip, Kind::String, true);
        }
    }
    const json& usage = need(acc, "usage", ap, Kind::Object);
    std::string up = ap + ".usage";
    // Both trackers are checked with full set, so each needs current, limit and available.
    validateTracker(need(usage, "vpn", up, Kind::Object), up + ".vpn", true);
    validateTracker(need(usage, "vpnPlus", up, Kind::Object), up + ".vpnPlus", true);
    need(usage, "usersLimit", up, Kind::Integer);
    // Each list entry must be a string; an empty list passes.
    const json& list = need(usage, "list", up, Kind::Array);
    for (size_t i = 0; i < list.size(); ++i)
        if (!list[i].is_string())
            fail(at(up + ".list", i), "expected a string");
}

// package must be present as a string or null, and parse then checks that a string names a
// package; checksum, downloadUrl and updateUrl may be absent or null.
void Seed::validateApp(const json& app, const std::string& path) {
    if (!app.is_object())
        fail(path, "expected an object");
    for (const char* k : {"os", "id", "name", "version"})
        need(app, k, path, Kind::String);
    need(app, "package", path, Kind::String, true);
    for (const char* k : {"checksum", "downloadUrl", "updateUrl"})
        optional(app, k, path, Kind::String, true);
}

Seed Seed::parse(const json& doc, const std::filesystem::path& folder) {
    if (!doc.is_object())
        fail("seed", "expected a JSON object at the top");
    // The document is kept exactly as given; if any check below throws, no Seed is returned.
    Seed seed{doc, folder};

    std::set<std::string> emails, userIds;
    const json& accounts = need(doc, "accounts", "seed", Kind::Array);
    for (size_t i = 0; i < accounts.size(); ++i) {
        std::string p = at("accounts", i);
        validateAccount(accounts[i], p);
        std::string email = accounts[i]["email"];
        for (auto& c : email)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!emails.insert(email).second)
            fail(p + ".email", "duplicate e-mail " + email);
        if (!userIds.insert(accounts[i]["id"].get<std::string>()).second)
            fail(p + ".id", "duplicate id");
    }

    std::set<std::string> serverIds;
    const json& servers = need(doc, "servers", "seed", Kind::Array);
    for (size_t i = 0; i < servers.size(); ++i) {
        std::string p = at("servers", i);
        validateServer(servers[i], p);
        if (!serverIds.insert(servers[i]["id"].get<std::string>()).second)
            fail(p + ".id", "duplicate id");
    }

    // currentIp is required, though its ip key may be absent.
    const json& ip = need(doc, "currentIp", "seed", Kind::Object);
    for (const char* k : {"country", "countryName", "city", "state", "stateCode", "province", "provinceCode",
                          "postalCode", "isp"})
        need(ip, k, "currentIp", Kind::String);
    need(ip, "latitude", "currentIp", Kind::Number);
    need(ip, "longitude", "currentIp", Kind::Number);
    need(ip, "isSecure", "currentIp", Kind::Bool);
    optional(ip, "ip", "currentIp", Kind::String, false);

    std::set<std::string> packageNames;
    // Without packages, packageNames stays empty, so any app that names a package fails below.
    if (doc.contains("packages")) {
        const json& packages = need(doc, "packages", "seed", Kind::Array);
        for (size_t i = 0; i < packages.size(); ++i) {
            std::string p = at("packages", i);
            const json& pk = packages[i];
            std::string name = need(pk, "name", p, Kind::String);
            // A name must work as a single file name: "", ".", ".." and anything with '/' fail,
            // while "..x" passes.
            if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
                fail(p + ".name", "must be a plain file name");
            // Each contains() counts as 0 or 1, so content plus file gives 2 and fails, and no
            // source at all gives 0 and fails.
            int sources = pk.contains("content") + pk.contains("file") + pk.contains("sizeBytes") +
                          pk.contains("built");
            if (sources != 1)
                fail(p, "needs exactly one of content, file, sizeBytes, built");
            if (pk.contains("built")) {
                const std::string built = need(pk, "built", p, Kind::String);
                // built must be non-empty and hold neither '/' nor "..".
                if (built.empty() || built.find('/') != std::string::npos ||
                    built.find("..") != std::string::npos)
                    fail(p + ".built", "must be a plain package name and version, e.g. halvern_1.2.0");
            }
            // Types are checked after the count, so of these three at most one applies to an
            // entry.
            optional(pk, "content", p, Kind::String, false);
            optional(pk, "file", p, Kind::String, false);
            optional(pk, "sizeBytes", p, Kind::Integer, false);
            // A file source is resolved against the seed's folder and must name a regular file
            // there when the seed is parsed.
            if (pk.contains("file") &&
                !std::filesystem::is_regular_file(folder / pk["file"].get<std::string>()))
                fail(p + ".file", "no such file " + (folder / pk["file"].get<std::string>()).string());
            // Duplicates are checked after the entry's own fields, so a duplicate that is also
            // malformed reports the field problem first.
            if (!packageNames.insert(name).second)
                fail(p + ".name", "duplicate package " + name);
        }
    }

    if (doc.contains("apps")) {
        const json& apps = need(doc, "apps", "seed", Kind::Array);
        for (size_t i = 0; i < apps.size(); ++i) {
            std::string p = at("apps", i);
            validateApp(apps[i], p);
            const json& pkg = apps[i]["package"];
            // A null package skips the cross-check; a string must match a name collected from
            // packages.
            if (pkg.is_string() && !packageNames.count(pkg.get<std::string>()))
                fail(p + ".package", "names no package of the seed");
        }
    }

    if (doc.contains("crashIntake")) {
        const json& ci = need(doc, "crashIntake", "seed", Kind::Object);
        need(ci, "projectId", "crashIntake", Kind::String);
        // crashIntake is optional, but when present both fields are required and publicKey may not
        // be empty.
        const std::string& key = need(ci, "publicKey", "crashIntake", Kind::String);
        if (key.empty())
            fail("crashIntake.publicKey", "must not be empty");
    }
    return seed;
}

// Reads the whole file in binary mode, then parses it; an unreadable file and bad JSON both become
// a SeedError prefixed with the file's path.
Seed Seed::load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw SeedError(file.string() + ": cannot be read");
    std::stringstream text;
    text << in.rdbuf();
    json doc;
    try {
        doc = json::parse(text.str());
    } catch (const json::parse_error& e) {
        throw SeedError(file.string() + ": not JSON: " + e.what());
    }
    // The folder is the seed's parent: "seeds/a.json" gives "seeds", while a bare "a.json" gives
    // an empty path, which resolves against the working directory.
    return parse(doc, file.parent_path());
}

} // namespace hv::service
