/*
 * Pairs the fixed appVersion document with a variables map built from `os`, and nests the records
 * that hold its answer. Data wraps the root object and App wraps the `app` object. Each accessor
 * reads or writes one key of the underlying JSON, named like the field it was selected as. A
 * record is made either from a result map or field by field; the field-by-field form stamps it
 * with its kPossibleType.
 */
#pragma once
// The build of the application the service publishes on its stable channel for an operating system.

#include "api/GraphQLOperation.h"
#include "api/GraphQLRecord.h"
#include "api/GraphQLSelection.h"

#include <optional>
#include <string>

namespace hv {

class AppVersionQuery final : public GraphQLOperation {
public:
    static constexpr std::string_view kOperationName = "appVersion";
    // Field names here must match the selection sets in the source file. A field added to this
    // text but not to its selection set is removed from the decoded answer.
    static constexpr std::string_view kDocument = R"(query appVersion($os: ID!) {
  app(key: $os, channel: STABLE) {
    __typename
    id
    name
    version
    checksum
    downloadUrl
    updateUrl
  }
})";

    explicit AppVersionQuery(std::string os) : os(std::move(os)) {}
    // The operating-system key, sent unchanged (the channel is fixed in the document).
    std::string os;

    GraphQLOperationKind kind() const override { return GraphQLOperationKind::Query; }
    std::string_view document() const override { return kDocument; }
    std::string_view operationName() const override { return kOperationName; }
    // The only variable is `os`, matching `$os` in the document.
    nlohmann::json variables() const override { return {{"os", os}}; }

    class Data : public GraphQLRecord {
    public:
        class App : public GraphQLRecord {
        public:
            static constexpr std::string_view kPossibleType = "App";
            static const gql::SelectionSet& selections();

            App(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
            App(std::string id, std::string name, std::string version, std::optional<std::string> checksum,
                std::optional<std::string> downloadUrl, std::optional<std::string> updateUrl);

            // The three required strings read as plain text because their selections are non-null,
            // so a decoded answer cannot hold null here. The three optional accessors below cover
            // fields whose selection allows null.
            std::string id() const { return text("id"); }
            void setId(std::string v) { set("id", std::move(v)); }
            std::string name() const { return text("name"); }
            void setName(std::string v) { set("name", std::move(v)); }
            std::string version() const { return text("version"); }
            void setVersion(std::string v) { set("version", std::move(v)); }
            // Lower-case SHA-256 hex of the installer package.
            std::optional<std::string> checksum() const { return optionalText("checksum"); }
            void setChecksum(const std::optional<std::string>& v) { set("checksum", v); }
            std::optional<std::string> downloadUrl() const { return optionalText("downloadUrl"); }
            void setDownloadUrl(const std::optional<std::string>& v) { set("downloadUrl", v); }
            std::optional<std::string> updateUrl() const { return optionalText("updateUrl"); }
            void setUpdateUrl(const std::optional<std::string>& v) { set("updateUrl", v); }
        };

        static constexpr std::string_view kPossibleType = "_Query";
        static const gql::SelectionSet& selections();

        Data(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
        explicit Data(const App& app);

        // Non-optional because the root selection marks `app` non-null.
        App app() const { return object<App>("app"); }
        void setApp(const App& v) { set("app", v); }
    };
};

} // namespace hv
