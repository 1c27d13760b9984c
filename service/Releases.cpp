/*
 * Holds the seed's packages in memory with their SHA-256 sums, both computed once by the
 * constructor, and the per-OS app records, which can be patched at run time. serveDownload logs
 * each request, takes any queued "download" fault for the name, and answers from that fault or
 * from the stored bytes. appFor and patchApp read and change apps_ under mutex_, and both build
 * the client's "App" record through appInfo, whose links point at /downloads/ under the given base
 * URL.
 */
#include "Releases.h"

#include "Crypto.h"
#include "FaultQueue.h"
#include "RequestLog.h"
#include "Seed.h"
#include "Support.h"

#include <fstream>
#include <httplib.h>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

namespace hv::service {

using nlohmann::json;

namespace {

// The Debian package of this tree named "<built>_<architecture>.deb" in the package folder, or empty.
std::filesystem::path builtPackage(const std::string& built, const std::filesystem::path& packageDir) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(packageDir, ec)) {
        const std::string file = entry.path().filename().string();
        // A match is "<built>_" plus a single underscore-free architecture plus ".deb". The size
        // check asks for at least one architecture character. For built "halvern",
        // "halvern_amd64.deb" matches but "halvern_1.0_amd64.deb" does not, because a second
        // underscore follows.
        if (file.rfind(built + "_", 0) == 0 && file.size() > built.size() + 5 &&
            file.find('_', built.size() + 1) == std::string::npos && file.ends_with(".deb") &&
            entry.is_regular_file(ec))
            return entry.path();
    }
    // Also reached when the folder cannot be listed, since the error code turns the iterator into
    // an empty range.
    return {};
}

// The package's bytes; nothing for a built package that has not been made.
std::optional<std::string> packageBytes(const json& pk, const std::filesystem::path& folder,
                                        const std::filesystem::path& packageDir) {
    // Sources are tried in a fixed order: a built package, then inline content, then a file beside
    // the seed, and otherwise a generated body, which needs sizeBytes.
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

} // namespace

Releases::Releases(const Seed& seed, const std::filesystem::path& packageDir, RequestLog& log,
                   FaultQueue& faults)
    : log_(log), faults_(faults), packageList_(seed.doc.value("packages", json::array())),
      apps_(seed.doc.value("apps", json())) {
    for (const auto& pk : packageList_) {
        auto bytes = packageBytes(pk, seed.folder, packageDir);
        // A skipped package gets neither bytes nor a sum, so its download answers 404 and appInfo
        // gives a null checksum.
        if (!bytes)
            continue;
        packageSums_[pk["name"]] = sha256Hex(*bytes);
        packages_[pk["name"]] = std::move(*bytes);
    }
}

void Releases::serveDownload(const httplib::Request& req, httplib::Response& res) {
    std::string name = req.matches[1];
    const size_t index = log_.add(req, {{"operationName", nullptr}, {"download", name}});
    // A fault applies only when queued for this name; taking it removes it, so it affects one
    // download.
    const std::optional<json> fault = faults_.take("download", {{"name", name}});
    if (fault && fault->contains("delayMs"))
        std::this_thread::sleep_for(std::chrono::milliseconds(fault->value("delayMs", 0)));
    // A fault without a kind counts as "delay": after the sleep it matches no branch below, so the
    // normal answer is still served.
    std::string kind = fault ? fault->value("kind", "delay") : "";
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
    // A dropped connection is logged with status 0, and a request without a fault logs a null
    // fault.
    log_.finish(index, kind == "drop" ? 0 : res.status, fault ? *fault : json());
}

json Releases::appInfo(const json& app, const std::string& baseUrl) const {
    json pkg = app["package"];
    json url = nullptr, sum = nullptr;
    // A non-string package yields null url and sum. Explicit checksum, downloadUrl or updateUrl
    // fields in the app override the derived ones either way.
    if (pkg.is_string()) {
        url = baseUrl + "/downloads/" + pkg.get<std::string>();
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

std::optional<json> Releases::appFor(const std::string& os, const std::string& baseUrl) const {
    // The lock is taken because patchApp may replace an app record at the same time.
    std::lock_guard lock(mutex_);
    if (apps_.is_array())
        for (const auto& app : apps_)
            if (app["os"] == os)
                return appInfo(app, baseUrl);
    return std::nullopt;
}

std::variant<json, std::pair<int, std::string>> Releases::patchApp(const std::string& os, const json& patch,
                                                                   const std::string& baseUrl) {
    std::lock_guard lock(mutex_);
    if (!apps_.is_array())
        return std::pair<int, std::string>{404, "no apps"};
    for (auto& app : apps_) {
        if (app["os"] != os)
            continue;
        // The patch is merged into a copy, which is written back only after it validates. A
        // refused patch therefore leaves the stored app unchanged. Only the first app for the OS
        // is patched.
        json changed = app;
        deepMerge(changed, patch);
        try {
            Seed::validateApp(changed, "app");
            // A built package the build has not made yet is still the seed's: it is served once made.
            const auto named = [&](const json& name) {
                for (const auto& pk : packageList_)
                    if (pk["name"] == name)
                        return true;
                return false;
            };
            // The name must appear in the seed's package list, built or not. A package that is
            // listed but not yet made is accepted and simply has no bytes yet.
            if (changed["package"].is_string() && !named(changed["package"]))
                throw SeedError("app.package: names no package of the seed");
        } catch (const SeedError& e) {
            return std::pair<int, std::string>{400, e.what()};
        }
        app = changed;
        return appInfo(app, baseUrl);
    }
    // Reached when apps_ is an array but no entry has this os.
    return std::pair<int, std::string>{404, "no such app"};
}

} // namespace hv::service
