/*
 * Resolves libzip's functions by name from a shared library loaded at run time. system() opens the
 * configured library on its first call, as a function-local static; the constructor binds each
 * pointer in turn.
 */
#include "foundation/LibZip.h"

namespace hv {

const LibZip& LibZip::system() {
    static const LibZip library(HALVERN_LIBZIP_SONAME);
    return library;
}

LibZip::LibZip(const char* soname) : library_(soname) {
    // The && chain stops at the first symbol that does not bind, leaving it and every later
    // pointer null, so check usable() before calling any of them.
    library_.bind(close, "zip_close") && library_.bind(dirAdd, "zip_dir_add") &&
        library_.bind(discard, "zip_discard") && library_.bind(errorFini, "zip_error_fini") &&
        library_.bind(errorInit, "zip_error_init") && library_.bind(errorSet, "zip_error_set") &&
        library_.bind(errorStrerror, "zip_error_strerror") &&
        library_.bind(errorToData, "zip_error_to_data") && library_.bind(fileAdd, "zip_file_add") &&
        library_.bind(fileSetExternalAttributes, "zip_file_set_external_attributes") &&
        library_.bind(openFromSource, "zip_open_from_source") &&
        library_.bind(setFileCompression, "zip_set_file_compression") &&
        library_.bind(sourceFile, "zip_source_file") && library_.bind(sourceFree, "zip_source_free") &&
        library_.bind(sourceFunctionCreate, "zip_source_function_create") &&
        library_.bind(strerror, "zip_strerror");
}

} // namespace hv
