#pragma once
// Pinger backend on the system `ping` command (iputils), run with an argument vector and parsed.
// start() must be called on a thread with a running Qt event loop (the main thread): the command runs
// asynchronously and the completion is called on that thread.

#include "platform/Pinger.h"

#include <string>
#include <vector>

namespace hv {

class PingerSystem : public Pinger, public std::enable_shared_from_this<PingerSystem> {
public:
    PingerSystem(std::string host, PingConfiguration configuration, std::string program = "ping");

    void setCompletion(Completion completion) override;
    void setTargetCount(int count) override;
    bool start() override;

    // An IP literal or a plain host name; never anything `ping` could take for an option.
    static bool isAcceptableHost(const std::string& host);
    static std::vector<std::string> arguments(const std::string& host, const PingConfiguration& configuration,
                                              int count);
    // Reads the replies and the transmitted count out of ping's output (C locale).
    static PingSummary parseOutput(const std::string& output, int targetCount);

private:
    std::string host_;
    PingConfiguration configuration_;
    std::string program_;
    Completion completion_;
    int targetCount_ = 5;
    bool started_ = false;
};

class PingerSystemFactory : public PingerFactory {
public:
    // `program` is looked up in PATH unless it is a path; tests hand in a script.
    explicit PingerSystemFactory(std::string program = "ping");
    std::shared_ptr<Pinger> create(const std::string& host, const PingConfiguration& configuration) override;

private:
    std::string program_;
};

} // namespace hv
