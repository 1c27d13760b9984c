#pragma once

#include "common/LinkLookup.h"
#include "common/UserProcesses.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <system_error>
#include <vector>

namespace hv {

// What a tunnel of this machine left behind, and whose it is. HalvernHelper, HalvernDNSHelper, the
// start-up clean-up and the tunnel manager all ask here, so they never disagree.
//
// A live tunnel (its interface exists) is left behind only when its owner record names the caller,
// or names another user who has no process left on the machine (Places::ownerProcesses says so for
// certain). One whose record names another uid is otherwise that user's, and one without a valid record was
// not brought up through HalvernHelper by a user of this computer (HalvernHelper records the owner before the
// link exists) and only root may touch it: nobody else cleans either up or replaces it, as
// HalvernHelper would refuse them. Everything else that is there (a run file without its interface,
// the resolver's backup after a reboot, a reset script, the caller's own live tunnel) is left behind
// and cleaned up by whoever finds it.
class TunnelTraces {
public:
    // Where to look. An empty path is not looked at.
    struct Places {
        std::filesystem::path runFile;       // hv0.name
        std::filesystem::path ownerFile;     // hv0.owner
        std::filesystem::path resolverState; // the resolver backup's state (hv0.dns)
        std::vector<std::filesystem::path> resetScripts;
        // Whether the tunnel's interface exists; default: the kernel knows the run file's name (hv0).
        std::function<bool()> interfacePresent;
        // Whether the live tunnel's owner still has a process on the machine; empty: not asked, the
        // owner counts as present.
        std::function<UserProcesses::Presence(uid_t owner)> ownerProcesses;

        // The machine's and this user's places (Paths).
        static Places system();
    };

    enum class Finding {
        nothing,
        leftBehind,         // to be cleaned up by whoever finds it
        anotherUsersTunnel, // live, and not the caller's: left alone
    };

    struct Verdict {
        Finding finding = Finding::nothing;
        std::optional<uid_t> owner; // the live tunnel's owner, when one is recorded
        // Left behind by another user who has no process left on the machine (their session ended
        // with every process killed): nobody else would ever take it down.
        bool ownerGone = false;
        std::filesystem::path trace; // the first trace found (for the log)

        // Whose the live tunnel is, for a log line or a message about one that is not the caller's:
        // "another user of this computer (uid 1001)", or the words for a tunnel without an owner.
        std::string whose() const;
        // For a tunnel whose owner is gone: "the tunnel of another user of this computer (uid 1001),
        // who has no process left on it".
        std::string abandonedBy() const;
    };

    static Verdict judge(uid_t caller, const Places& places);
    // Whether the tunnel's interface exists (Places::interfacePresent, else the kernel's word).
    static bool interfacePresent(const Places& places);
    // The owner of the live tunnel: nothing when no interface exists or no valid owner record does.
    static std::optional<uid_t> liveOwner(const Places& places);
    // The uid an owner record holds: a root-owned regular file of decimal digits and a line feed.
    static std::optional<uid_t> readOwner(const std::filesystem::path& ownerFile);

    // An owner record as HalvernHelper must read it: a uid, no (valid) record, or a read that failed.
    struct OwnerRecord {
        std::optional<uid_t> uid;
        std::error_code error; // the record could not be read: neither "none" nor a uid
    };
    static OwnerRecord readOwnerRecord(const std::filesystem::path& ownerFile);

    // Whose the tunnel is, for HalvernHelper before it lets a caller other than root at it. A link
    // that is there without a valid record was not made for a user (root's own wg-quick, say): no
    // member may take it over. A lookup or read that failed is neither answer.
    struct Ownership {
        enum class State { noTunnel, owned, ownerless, unknown };
        State state = State::unknown;
        uid_t owner = 0;    // while owned
        std::string reason; // while unknown: what could not be told
    };
    static Ownership ownership(const Places& places, const LinkLookupFunction& lookup = LinkLookup::of);
    // The owner record's text for a uid.
    static std::string ownerText(uid_t uid);
};

} // namespace hv
