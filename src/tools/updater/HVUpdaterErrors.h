#pragma once

#include "common/HVError.h"

#include <QString>
#include <filesystem>

namespace hv::updatererrors {

// The texts the client receives (the description of each) and the log and crash reports see.
// -1; `why` (what the server or the network said) follows the description, so that the user reads
// what went wrong rather than only that something did.
HVError downloadFailed(const QString& packageUrl, const QString& why);
HVError verificationFailed(const QString& filePath, const QString& checksum); // -2
HVError commandFailed();                                                      // -1, opening the package
HVError invalidVersion();                                                     // -3
HVError insecureUrl(const QString& packageUrl);                               // -4
HVError packageMissing(const QString& filePath);                              // -5
// -6: nothing could open the verified package; the text says where it is and how to install it.
HVError openerFailed(const std::filesystem::path& package);
HVError fileError(std::int64_t code, const QString& description); // a file operation's own error

} // namespace hv::updatererrors
