/*
 * Builds every HVError the updater reports by passing a code, a description, a likely cause and a
 * suggestion to HVError::createForTool. The codes run from -1 to -6, and -1 serves both a failed
 * download and a failed command. fileError() passes the caller's own code and description through,
 * with an empty cause and suggestion.
 */
#include "tools/updater/HVUpdaterErrors.h"

namespace hv::updatererrors {

// `why` follows a fixed sentence: a why of "Not Found" reads "Error took place while downloading a
// file. Not Found".
HVError downloadFailed(const QString& packageUrl, const QString& why) {
    return HVError::createForTool(-1, "Error took place while downloading a file. " + why.toStdString(),
                                  "Maybe the URL does not exist",
                                  "Check if " + packageUrl.toStdString() + " is available.");
}

// Both the file path and the expected checksum appear in the suggestion, so the client sees what
// was compared.
HVError verificationFailed(const QString& filePath, const QString& checksum) {
    return HVError::createForTool(
        -2, "Error took place while verifying a file.", "The checksum does most likely not match",
        "Check checksum of " + filePath.toStdString() + " is matches " + checksum.toStdString());
}

HVError commandFailed() {
    return HVError::createForTool(-1, "Error running command", "Maybe some permission issues",
                                  "Check permissions in Downloads folder");
}

HVError invalidVersion() {
    return HVError::createForTool(-3, "Invalid version name.",
                                  "A version may hold only letters, digits, dots, hyphens and underscores",
                                  "Check the version that was requested.");
}

HVError insecureUrl(const QString& packageUrl) {
    return HVError::createForTool(-4, "Only https download addresses are accepted.",
                                  "The package address is not an https address",
                                  "Check if " + packageUrl.toStdString() + " is an https address.");
}

HVError packageMissing(const QString& filePath) {
    return HVError::createForTool(
        -5, "The installer package was not found.", "It was not downloaded, or it was removed",
        "Download the update again; it is expected at " + filePath.toStdString() + ".");
}

// Only the file name and its folder are used: /home/u/Downloads/pkg.deb gives "pkg.deb was
// downloaded to /home/u/Downloads, …sudo apt install ./pkg.deb".
HVError openerFailed(const std::filesystem::path& package) {
    const std::string file = package.filename().string();
    return HVError::createForTool(
        -6,
        file + " was downloaded to " + package.parent_path().string() +
            ", but no program could be started to install it. Install it from a terminal in that folder "
            "with: sudo apt install ./" +
            file,
        "The desktop has no program that opens a Debian package", "Install the package with apt.");
}

// The code is not mapped; it reaches the client as the file operation gave it.
HVError fileError(std::int64_t code, const QString& description) {
    return HVError::createForTool(code, description.toStdString(), "", "");
}

} // namespace hv::updatererrors
