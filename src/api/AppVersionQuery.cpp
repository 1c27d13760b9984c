/*
 * Defines the selection sets the decoder checks an appVersion answer against, and the field-wise
 * constructor for building an App by hand. The root selects only a non-null `app` object. App
 * selects `__typename` plus six fields, and the last three of those may be null.
 */
#include "api/AppVersionQuery.h"

namespace hv {

const gql::SelectionSet& AppVersionQuery::Data::selections() {
    // The `key` argument is bound to the `os` variable. Keys listed here must match the accessor
    // keys in the header, because decoding drops any key that is not listed.
    static const gql::SelectionSet s{
        gql::Field{"app",
                   gql::nonNull(gql::object(&App::selections)),
                   // The channel is a literal of the document, never a variable.
                   {gql::Argument{"key", "os"}}},
    };
    return s;
}

AppVersionQuery::Data::Data(const App& app) : GraphQLRecord(kPossibleType) {
    setApp(app);
}

const gql::SelectionSet& AppVersionQuery::Data::App::selections() {
    static const gql::SelectionSet s{
        gql::typenameField(),
        gql::Field{"id", gql::nonNull(gql::string())},
        gql::Field{"name", gql::nonNull(gql::string())},
        gql::Field{"version", gql::nonNull(gql::string())},
        gql::Field{"checksum", gql::string()},
        gql::Field{"downloadUrl", gql::string()},
        gql::Field{"updateUrl", gql::string()},
    };
    return s;
}

AppVersionQuery::Data::App::App(std::string id, std::string name, std::string version,
                                std::optional<std::string> checksum, std::optional<std::string> downloadUrl,
                                std::optional<std::string> updateUrl)
    : GraphQLRecord(kPossibleType) {
    setId(std::move(id));
    setName(std::move(name));
    setVersion(std::move(version));
    setChecksum(checksum);
    setDownloadUrl(downloadUrl);
    setUpdateUrl(updateUrl);
}

} // namespace hv
