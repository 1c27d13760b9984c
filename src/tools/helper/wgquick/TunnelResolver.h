#pragma once

#include "common/TunnelStateFileRead.h"

#include <filesystem>
#include <optional>
#include <string>

namespace hv::wgquick {

// The resolver's part of the tunnel. `set` points the resolver at one IP literal: through
// systemd-resolved when it owns /etc/resolv.conf, else through resolvconf, else by rewriting
// /etc/resolv.conf in place after a backup. `restore` puts back what `set` changed, the file byte for
// byte, but only while it still holds what the tunnel wrote: one written since (a new network after a
// reboot, the user) is kept and the backup dropped.
//
// What restores the resolver lives in the state folder (/var/lib/halvern), not /var/run: a machine
// switched off or a process killed while connected leaves the tunnel's resolver in /etc/resolv.conf,
// and only a backup that outlives the reboot can put the user's own back.
//
// `set` again while the tunnel is up puts the server back where something else (a DHCP client) wrote
// over it; under resolvconf that takes an update of its own, as an unchanged record updates nothing.
//
// Every change is traced on standard error before it is made. The caller holds the tunnel lock.
class TunnelResolver {
public:
    // Where the resolver and its state are; tests move them into a folder of their own.
    struct Places {
        std::filesystem::path resolvConf;
        std::filesystem::path stateDir;
        // Where a link's folder shows that it exists (/sys/class/net).
        std::filesystem::path links;
        // systemd-resolved's own files, which its /etc/resolv.conf leads to.
        std::filesystem::path resolvedStub;
        std::filesystem::path resolvedFile;
        // Where resolvectl and resolvconf are looked for.
        std::string searchPath;
        // Debian's resolvconf's order of records (/etc/resolvconf/interface-order).
        std::filesystem::path resolvconfOrder;
        // How each of these files is read; empty: from the disk (readTunnelStateFile).
        TunnelStateFileReader read;

        static Places system();
    };

    explicit TunnelResolver(std::string interfaceName, Places places = Places::system());

    // A StepFailure when the resolver could not be set (or one of its files could not be read); it
    // is then left as it was.
    void set(const std::string& ip);
    // False when the resolver could not be written back, or a file that says how could not be read;
    // its backup is then kept.
    bool restore();
    // The server the last `set` pointed the resolver at, while its state is kept; nothing when there
    // is none or it cannot be read. A teardown whose link stays after `restore` sets it again.
    std::optional<std::string> server() const;

private:
    struct Files {
        std::filesystem::path state, backup, absent, ours, server;
    };
    std::optional<std::string> read(const std::filesystem::path& file) const;
    bool linkFolderThere() const;
    bool restoreOrFail();
    bool resolvedOwnsResolver() const;
    bool setThroughResolved(const std::string& ip);
    std::string resolvconfRecord() const;
    bool setThroughResolvconf(const std::string& ip);
    void setInFile(const std::string& ip);
    [[noreturn]] void undoFailedSet(const std::optional<std::string>& state,
                                    const std::optional<std::string>& ours, bool resolverWritten,
                                    const std::optional<std::string>& previous);
    void ensureStateDir() const;

    std::string name_;
    Places places_;
    Files files_;
};

} // namespace hv::wgquick
