/*
 * Runs the system ping command for one host and turns its output into a PingSummary. The factory
 * first rejects any host that is not an IP literal or a plain host name. start() then resolves the
 * program, builds the argument vector from the configuration and target count, and launches it
 * under the C locale. When the process finishes, its standard output goes through parseOutput and
 * the result is handed to the completion; a process that fails to start yields an empty summary. A
 * pinger can be started at most once.
 */
#include "platform/PingerSystem.h"

#include "common/IpLiteral.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>

namespace hv {

namespace {

// Prints with the classic locale, so a fractional value such as 0.2 comes out as "0.2" whatever
// the process locale is.
std::string formatSeconds(double seconds) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << seconds;
    return out.str();
}

} // namespace

PingerSystem::PingerSystem(std::string host, PingConfiguration configuration, std::string program)
    : host_(std::move(host)), configuration_(configuration), program_(std::move(program)) {}

void PingerSystem::setCompletion(Completion completion) {
    completion_ = std::move(completion);
}

void PingerSystem::setTargetCount(int count) {
    // Fewer than one probe is raised to one: 0 or -3 both give 1.
    targetCount_ = std::max(1, count);
}

bool PingerSystem::isAcceptableHost(const std::string& host) {
    // An empty host is refused outright, and so is anything longer than 253 characters, the
    // longest a full DNS name may be.
    if (host.empty() || host.size() > 253)
        return false;
    if (isIPAddressLiteral(host))
        return true;
    // Host name: dot-separated labels of letters, digits and inner hyphens.
    static const std::regex name(
        R"(^([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\.?$)");
    // Each label starts and ends with a letter or digit and holds 1 to 63 characters, so no
    // accepted name can begin with '-'. A single trailing dot is allowed.
    return std::regex_match(host, name);
}

std::vector<std::string> PingerSystem::arguments(const std::string& host,
                                                 const PingConfiguration& configuration, int count) {
    // -w bounds the whole run, so a target that never answers cannot keep the process alive.
    const double deadline =
        std::ceil(count * configuration.intervalSeconds + configuration.timeoutSeconds) + 1;
    // Worked example: count 5, interval 1 s and timeout 2 s give -w ceil(5 + 2) + 1 = 8. -n keeps
    // ping from resolving reply addresses to names, and the host goes last, after every option.
    return {"-n",
            "-c",
            std::to_string(count),
            "-i",
            formatSeconds(configuration.intervalSeconds),
            "-W",
            formatSeconds(configuration.timeoutSeconds),
            "-w",
            std::to_string(static_cast<int>(deadline)),
            host};
}

PingSummary PingerSystem::parseOutput(const std::string& output, int targetCount) {
    static const std::regex reply(R"(icmp_seq=(\d+).*time[=<]([0-9]+(\.[0-9]+)?) ?ms)");
    static const std::regex totals(R"((\d+) packets transmitted, (\d+) (packets )?received)");
    std::map<int, double> replies;
    int transmitted = -1;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch match;
        // Matches reply lines such as "icmp_seq=3 ttl=64 time=12.4 ms" and also "time<1ms". The
        // totals pattern is tried only on lines that are not replies.
        if (std::regex_search(line, match, reply)) {
            const int sequence = std::stoi(match[1].str());
            // A duplicate reply does not count twice: the first one stands.
            replies.emplace(sequence, std::stod(match[2].str()));
        } else if (std::regex_search(line, match, totals)) {
            transmitted = std::stoi(match[1].str());
        }
    }
    PingSummary summary;
    // When there is no totals line, the sent count falls back to the number of distinct replies.
    summary.packetsSent = transmitted >= 0 ? transmitted : static_cast<int>(replies.size());
    // Responses cover 1..last, with gaps left without a round trip. A target of 5 with replies for
    // 1, 2 and 4 gives five entries, 3 and 5 empty; a reply numbered 7 would stretch the list to
    // 7.
    const int last = std::max(targetCount, replies.empty() ? 0 : replies.rbegin()->first);
    for (int sequence = 1; sequence <= last; ++sequence) {
        PingResponse response{sequence, std::nullopt};
        if (auto found = replies.find(sequence); found != replies.end()) {
            response.roundTripMs = found->second;
        }
        summary.responses.push_back(response);
    }
    summary.packetsReceived = static_cast<int>(replies.size());
    summary.roundTrip = PingSummary::statisticsOf(summary.responses);
    return summary;
}

bool PingerSystem::start() {
    if (started_)
        return false;
    QString program = QString::fromStdString(program_);
    // A bare name is looked up in PATH. findExecutable gives an empty string when nothing is
    // found, and the next check refuses that.
    if (!program.contains('/'))
        program = QStandardPaths::findExecutable(program);
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        return false;
    // started_ is set only once the program was found, so a failed lookup leaves the pinger
    // startable.
    started_ = true;

    QStringList args;
    for (const auto& argument : arguments(host_, configuration_, targetCount_)) {
        args << QString::fromStdString(argument);
    }
    // The process has no parent; each handler below deletes it with deleteLater once it has
    // reported.
    auto* process = new QProcess();
    process->setProgram(program);
    process->setArguments(args);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "C"); // the parser expects '.' decimals and English totals
    process->setProcessEnvironment(environment);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());

    // The connections hold the pinger until the process has reported.
    auto self = shared_from_this();
    // Capturing self keeps the pinger alive until the process reports, even if the caller drops
    // its pointer. shared_from_this needs the pinger to be owned by a shared_ptr, as the factory
    // makes it. The exit status is ignored: the output is parsed whatever code ping ends with.
    QObject::connect(process, &QProcess::finished, process, [self, process](int, QProcess::ExitStatus) {
        const std::string output = process->readAllStandardOutput().toStdString();
        process->deleteLater();
        if (self->completion_)
            self->completion_(parseOutput(output, self->targetCount_));
    });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [self, process](QProcess::ProcessError error) {
                         // Only a start failure is reported here, with an empty summary; every
                         // other error returns at once.
                         if (error != QProcess::FailedToStart)
                             return;
                         process->deleteLater();
                         PingSummary nothing;
                         if (self->completion_)
                             self->completion_(nothing);
                     });
    process->start();
    return true;
}

PingerSystemFactory::PingerSystemFactory(std::string program) : program_(std::move(program)) {}

std::shared_ptr<Pinger> PingerSystemFactory::create(const std::string& host,
                                                    const PingConfiguration& configuration) {
    // A rejected host never reaches a process: the caller gets a null pinger instead.
    if (!PingerSystem::isAcceptableHost(host))
        return nullptr;
    return std::make_shared<PingerSystem>(host, configuration, program_);
}

} // namespace hv
