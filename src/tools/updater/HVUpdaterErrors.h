#pragma once

#include "common/HVError.h"

#include <QString>

namespace hv::updatererrors {

// The texts the client receives (the description of each) and the log and crash reports see.
HVError downloadFailed(const QString& packageUrl);                            // -1
HVError verificationFailed(const QString& filePath, const QString& checksum); // -2
HVError commandFailed();                                                      // -1, opening the package
HVError invalidVersion();                                                     // -3
HVError insecureUrl(const QString& packageUrl);                               // -4
HVError packageMissing(const QString& filePath);                              // -5
HVError fileError(std::int64_t code, const QString& description);             // a file operation's own error

} // namespace hv::updatererrors
