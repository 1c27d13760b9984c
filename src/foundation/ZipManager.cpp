/*
 * Packs a folder into a ZIP archive through run-time-loaded libzip, replacing the target file
 * atomically. zipItem collects and sorts the folder's entries, opens an AtomicFile with mode 0600,
 * and lets libzip write through writeArchive, a source callback that sends every write and seek to
 * that file's descriptor. Entries are stored uncompressed with Unix modes 0700 and 0600. Every
 * failure is logged and its text returned; nullopt means success.
 */
#include "foundation/ZipManager.h"

#include "common/AtomicFile.h"
#include "common/Log.h"
#include "foundation/LibZip.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace hv {

namespace fs = std::filesystem;

namespace {

// Text of the archive's last error, read after a libzip call on the archive fails.
std::string archiveError(const LibZip& zip, zip_t* archive) {
    return zip.strerror(archive);
}

// Logs and returns the same text, so each failure path is a single return statement.
std::optional<std::string> fail(std::string error) {
    logError("[ZipManager] - Creation of ZIP archive failed with error: " + error);
    return error;
}

// Where libzip writes the archive: straight into the file that then replaces the target. libzip
// would otherwise make its own temporary file, with the umask's mode, readable by everyone in a
// 0755 home, while the logs are private.
struct ArchiveSink {
    // The bound library, used because libzip's functions are not linked directly.
    const LibZip& zip;
    // The AtomicFile's descriptor; nothing here closes it.
    int fd;
    // Set by each failing command and handed back to libzip through ZIP_SOURCE_ERROR.
    zip_error_t error;
};

zip_int64_t writeArchive(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto& sink = *static_cast<ArchiveSink*>(state);
    const LibZip& zip = sink.zip;
    // Records libzip's error code together with errno from the failed system call, then returns
    // libzip's failure value.
    const auto systemFailure = [&sink, &zip](int zipError) -> zip_int64_t {
        zip.errorSet(&sink.error, zipError, errno);
        return -1;
    };
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        // Offers only the write commands, so libzip never tries to read an existing archive.
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_STAT:
        // Nothing to read: libzip starts a new archive instead.
        zip.errorSet(&sink.error, ZIP_ER_READ, ENOENT);
        return -1;
    case ZIP_SOURCE_ERROR:
        return zip.errorToData(&sink.error, data, length);
    case ZIP_SOURCE_WRITE: {
        // write may take fewer bytes than asked; the loop resumes where it stopped and retries
        // after EINTR. A zero-byte write counts as failure, so the loop cannot spin.
        for (zip_uint64_t done = 0; done < length;) {
            const ssize_t n = ::write(sink.fd, static_cast<const char*>(data) + done, length - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return systemFailure(ZIP_ER_WRITE);
            done += static_cast<zip_uint64_t>(n);
        }
        return static_cast<zip_int64_t>(length);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
        // The seek arguments arrive in data; a shorter buffer is rejected before it is read.
        if (length < sizeof(zip_source_args_seek_t)) {
            zip.errorSet(&sink.error, ZIP_ER_INVAL, 0);
            return -1;
        }
        const auto* seek = static_cast<const zip_source_args_seek_t*>(data);
        return ::lseek(sink.fd, seek->offset, seek->whence) < 0 ? systemFailure(ZIP_ER_SEEK) : 0;
    }
    case ZIP_SOURCE_TELL_WRITE: {
        const off_t at = ::lseek(sink.fd, 0, SEEK_CUR);
        return at < 0 ? systemFailure(ZIP_ER_TELL) : at;
    }
    // The file is new and empty, and whether it replaces the target is decided after zip_close.
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_COMMIT_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
    case ZIP_SOURCE_FREE:
        return 0;
    // Any other command, including every read command, is reported as unsupported.
    default:
        zip.errorSet(&sink.error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

std::optional<std::string> ZipManager::zipItem(const fs::path& source, const fs::path& destination,
                                               const std::optional<std::string>& fileName) {
    // With a fileName, destination is a folder: "/logs" and "a.zip" give "/logs/a.zip"; without
    // one, destination is the file itself.
    const fs::path target = fileName ? destination / *fileName : destination;
    std::error_code error;
    if (!fs::is_directory(source, error))
        return fail("no folder at " + source.string());

    // Everything below the folder, in a stable order; links are not followed out of it.
    std::vector<fs::directory_entry> entries;
    // increment(error) rather than ++, so an unreadable subfolder sets error instead of throwing;
    // the loop stops at the first error.
    for (fs::recursive_directory_iterator it(source, error), end; !error && it != end; it.increment(error)) {
        if (it->is_symlink(error))
            continue;
        entries.push_back(*it);
    }
    if (error)
        return fail("cannot read " + source.string() + ": " + error.message());
    // A parent path sorts before its children, so each folder is added before its contents, in the
    // same order on every run.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });

    const LibZip& zip = LibZip::system();
    if (!zip.usable())
        return fail(zip.failure());

    // An earlier archive is replaced by a complete new one or not at all.
    AtomicFile file(target, 0600, Durability::Volatile);
    if (!file.ok())
        return fail(file.failure()->describe());
    // The sink lives in this frame; libzip is done with it by close or discard, both called before
    // any return after opening.
    ArchiveSink sink{zip, file.descriptor(), {}};
    zip.errorInit(&sink.error);
    // Frees the sink's error on every return path, after the return expression has already
    // discarded or closed the archive.
    struct FreeSinkError {
        const LibZip& zip;
        zip_error_t& error;
        ~FreeSinkError() { zip.errorFini(&error); }
    } freeSinkError{zip, sink.error};
    zip_error_t openError;
    zip.errorInit(&openError);
    zip_t* archive = nullptr;
    // If opening fails, the source still belongs to this code and is freed; once the archive is
    // open, the archive owns it.
    if (zip_source_t* output = zip.sourceFunctionCreate(writeArchive, &sink, &openError)) {
        archive = zip.openFromSource(output, ZIP_CREATE | ZIP_TRUNCATE, &openError);
        if (!archive)
            zip.sourceFree(output);
    }
    if (!archive) {
        // Copies the message before errorFini releases the error's storage.
        std::string text = zip.errorStrerror(&openError);
        zip.errorFini(&openError);
        return fail(text);
    }
    zip.errorFini(&openError);
    // The folder's own name is the top entry: source "/x/Logs" puts every file under "Logs/".
    const std::string top = source.filename().string();
    const auto abandon = [&](std::string text) {
        zip.discard(archive);
        return fail(std::move(text));
    };
    // Unpacked, the entries keep the logs' privacy: folders 0700, files 0600 (not libzip's 0777).
    const auto setMode = [&](zip_int64_t index, mode_t mode) {
        return zip.fileSetExternalAttributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(mode) << 16) == 0;
    };
    const auto addFolder = [&](const std::string& name) {
        const zip_int64_t index = zip.dirAdd(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
        return index >= 0 && setMode(index, S_IFDIR | 0700);
    };
    if (!addFolder(top))
        return abandon(archiveError(zip, archive));
    for (const auto& entry : entries) {
        // generic_string uses '/' separators, as ZIP entry names require.
        const std::string name = top + "/" + fs::relative(entry.path(), source).generic_string();
        if (entry.is_directory(error)) {
            if (!addFolder(name))
                return abandon(archiveError(zip, archive));
        } else if (entry.is_regular_file(error)) {
            // Length -1 takes the whole file; libzip reads it only when the archive is closed.
            zip_source_t* data = zip.sourceFile(archive, entry.path().c_str(), 0, -1);
            if (!data)
                return abandon(archiveError(zip, archive));
            const zip_int64_t index = zip.fileAdd(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                // When fileAdd fails, the source still belongs to this code, so it is freed here.
                zip.sourceFree(data);
                return abandon(archiveError(zip, archive));
            }
            if (zip.setFileCompression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) < 0 ||
                !setMode(index, S_IFREG | 0600))
                return abandon(archiveError(zip, archive));
        }
    }
    // zip_close performs all the writing through writeArchive; if it fails, the archive stays open
    // and is discarded.
    if (zip.close(archive) < 0)
        return abandon(archiveError(zip, archive));
    // The target changes only here, after libzip has written the whole archive.
    if (!file.commit())
        return fail("cannot put the archive at " + target.string() + ": " + file.failure()->code.message());
    return std::nullopt;
}

} // namespace hv
