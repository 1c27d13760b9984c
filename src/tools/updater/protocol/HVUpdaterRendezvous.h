#pragma once

#include <QtGlobal>
#include <filesystem>
#include <optional>

namespace hv {

// How a user's application finds that user's HalvernUpdater: the updater listens on a free loopback
// port and writes it into <stateHome>/Halvern/updater/port, a folder only the user can read. Two
// users of one machine each have their own updater on their own port, and a fixed port that
// another user could take first is never needed.
namespace HVUpdaterRendezvous {

std::filesystem::path folder();
std::filesystem::path portFile();

// The port the user's updater published; nothing when none did (or the file is not a port).
std::optional<quint16> publishedPort();
// Writes the port (whole file replaced at once, mode 0600); false when it could not be written.
bool publish(quint16 port);
// Removes the published port when it is still `port` (an updater that ends).
void withdraw(quint16 port);
// Takes the user's updater lock for the rest of the process; false when another process of this
// user holds it, so that only one updater serves a user.
bool claim();

} // namespace HVUpdaterRendezvous
} // namespace hv
