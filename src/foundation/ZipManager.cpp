#include "foundation/ZipManager.h"

#include "common/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace hv {

namespace fs = std::filesystem;

namespace {

std::string archiveError(zip_t* archive) {
    return zip_strerror(archive);
}

std::optional<std::string> fail(std::string error) {
    logError("[ZipManager] - Creation of ZIP archive failed with error: " + error);
    return error;
}

} // namespace

std::optional<std::string> ZipManager::zipItem(const fs::path& source, const fs::path& destination,
                                               const std::optional<std::string>& fileName) {
    const fs::path target = fileName ? destination / *fileName : destination;
    std::error_code error;
    if (!fs::is_directory(source, error))
        return fail("no folder at " + source.string());

    // Everything below the folder, in a stable order; links are not followed out of it.
    std::vector<fs::directory_entry> entries;
    for (fs::recursive_directory_iterator it(source, error), end; !error && it != end; it.increment(error)) {
        if (it->is_symlink(error))
            continue;
        entries.push_back(*it);
    }
    if (error)
        return fail("cannot read " + source.string() + ": " + error.message());
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });

    // The logs are private: the archive is made in a private folder beside the target (libzip gives
    // its file the umask's mode, readable by everyone in a 0755 home), made 0600 there and only then
    // renamed over the target, so an earlier archive is replaced by a complete one or not at all.
    std::string staging = (target.parent_path() / ("." + target.filename().string() + "-XXXXXX")).string();
    if (!::mkdtemp(staging.data()))
        return fail("cannot create a folder beside " + target.string() + ": " + std::strerror(errno));
    struct RemoveStaging {
        fs::path folder;
        ~RemoveStaging() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } removeStaging{staging};
    const fs::path staged = fs::path(staging) / target.filename();

    int openError = 0;
    zip_t* archive = zip_open(staged.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
    if (!archive) {
        zip_error_t details;
        zip_error_init_with_code(&details, openError);
        std::string text = zip_error_strerror(&details);
        zip_error_fini(&details);
        return fail(text);
    }
    const std::string top = source.filename().string();
    const auto abandon = [&](std::string text) {
        zip_discard(archive);
        return fail(std::move(text));
    };
    // Unpacked, the entries keep the logs' privacy: folders 0700, files 0600 (not libzip's 0777).
    const auto setMode = [&](zip_int64_t index, mode_t mode) {
        return zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                                static_cast<zip_uint32_t>(mode) << 16) == 0;
    };
    const auto addFolder = [&](const std::string& name) {
        const zip_int64_t index = zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
        return index >= 0 && setMode(index, S_IFDIR | 0700);
    };
    if (!addFolder(top))
        return abandon(archiveError(archive));
    for (const auto& entry : entries) {
        const std::string name = top + "/" + fs::relative(entry.path(), source).generic_string();
        if (entry.is_directory(error)) {
            if (!addFolder(name))
                return abandon(archiveError(archive));
        } else if (entry.is_regular_file(error)) {
            zip_source_t* data = zip_source_file(archive, entry.path().c_str(), 0, -1);
            if (!data)
                return abandon(archiveError(archive));
            const zip_int64_t index = zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                zip_source_free(data);
                return abandon(archiveError(archive));
            }
            if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) < 0 ||
                !setMode(index, S_IFREG | 0600))
                return abandon(archiveError(archive));
        }
    }
    if (zip_close(archive) < 0)
        return abandon(archiveError(archive));
    if (::chmod(staged.c_str(), 0600) != 0 || ::rename(staged.c_str(), target.c_str()) != 0)
        return fail("cannot put the archive at " + target.string() + ": " + std::strerror(errno));
    return std::nullopt;
}

} // namespace hv
