#pragma once

#include <filesystem>
#include <sys/types.h>

namespace hv {

// Whether a user has any process on this machine, as /proc tells it: a tunnel whose owner has none
// left (the session ended with every process killed) has nobody to take it down. Any of a process's
// ids (real, effective, saved, file system) makes it the user's.
//
// Every doubt counts as "some": only a view that shows every process of the machine and reads each
// of them can say "none". A /proc of another pid namespace, or one mounted so that other users'
// processes are hidden (hidepid), or an entry that cannot be read (other than one that ended while
// it was read) is unknown.
class UserProcesses {
public:
    enum class Presence { some, none, unknown };

    // The machine's /proc, by a process of the initial pid namespace.
    static Presence of(uid_t uid);
    // The processes listed in `proc` (a /proc folder, or a test's), without asking whether the view
    // is the whole machine's: a folder without process 1 is unknown.
    static Presence listedIn(const std::filesystem::path& proc, uid_t uid);
};

} // namespace hv
