#pragma once
// libzip, opened the first time logs are packed rather than linked: linked, it (and the crypto
// library under it) is loaded and bound at every start, before the first window.

#include "common/SharedLibrary.h"

#include <zip.h>

namespace hv {

class LibZip {
public:
    // The system's libzip, opened on the first call.
    static const LibZip& system();
    // The library of this run-time name (a missing one shows how its absence is reported).
    explicit LibZip(const char* soname);

    // Whether every function below is there; failure() tells why not.
    bool usable() const { return library_.usable(); }
    const std::string& failure() const { return library_.failure(); }

    decltype(&::zip_close) close = nullptr;
    decltype(&::zip_dir_add) dirAdd = nullptr;
    decltype(&::zip_discard) discard = nullptr;
    decltype(&::zip_error_fini) errorFini = nullptr;
    decltype(&::zip_error_init) errorInit = nullptr;
    decltype(&::zip_error_set) errorSet = nullptr;
    decltype(&::zip_error_strerror) errorStrerror = nullptr;
    decltype(&::zip_error_to_data) errorToData = nullptr;
    decltype(&::zip_file_add) fileAdd = nullptr;
    decltype(&::zip_file_set_external_attributes) fileSetExternalAttributes = nullptr;
    decltype(&::zip_open_from_source) openFromSource = nullptr;
    decltype(&::zip_set_file_compression) setFileCompression = nullptr;
    decltype(&::zip_source_file) sourceFile = nullptr;
    decltype(&::zip_source_free) sourceFree = nullptr;
    decltype(&::zip_source_function_create) sourceFunctionCreate = nullptr;
    decltype(&::zip_strerror) strerror = nullptr;

private:
    SharedLibrary library_;
};

} // namespace hv
