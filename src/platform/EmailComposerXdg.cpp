/*
 * Runs xdg-email to open a mail draft. resolvedProgram finds the executable, isPlainAddress
 * screens the recipient, arguments builds the argument vector, and compose starts a QProcess that
 * is not waited for and reports its exit through `ended`. isAvailable and compose both resolve the
 * program afresh on each call.
 */
#include "platform/EmailComposerXdg.h"

#include "common/Log.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <regex>

namespace hv {

EmailComposerXdg::EmailComposerXdg(std::string program) : program_(std::move(program)) {}

std::string EmailComposerXdg::resolvedProgram() const {
    QString program = QString::fromStdString(program_);
    // A bare name such as "xdg-email" is searched in PATH; findExecutable gives an empty string
    // when nothing matches, which the check below turns into an empty result.
    if (!program.contains('/'))
        program = QStandardPaths::findExecutable(program);
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        return {};
    return program.toStdString();
}

bool EmailComposerXdg::isAvailable() const {
    return !resolvedProgram().empty();
}

bool EmailComposerXdg::isPlainAddress(const std::string& address) {
    // The first character class excludes '-', so "-x@host" fails and the address cannot be taken
    // for an option; the domain must start and end with a letter or digit. Anything over 254
    // characters is refused before the regex runs.
    static const std::regex pattern(
        R"(^[A-Za-z0-9._%+][A-Za-z0-9._%+\-]*@[A-Za-z0-9]([A-Za-z0-9.\-]*[A-Za-z0-9])?$)");
    return address.size() <= 254 && std::regex_match(address, pattern);
}

std::vector<std::string> EmailComposerXdg::arguments(const std::string& to, const std::string& subject,
                                                     const std::string& body,
                                                     const std::optional<std::filesystem::path>& attachment) {
    std::vector<std::string> arguments = {"--utf8", "--subject", subject, "--body", body};
    if (attachment) {
        arguments.push_back("--attach");
        arguments.push_back(attachment->string());
    }
    arguments.push_back(to);
    return arguments;
}

bool EmailComposerXdg::compose(const std::string& to, const std::string& subject, const std::string& body,
                               const std::optional<std::filesystem::path>& attachment, Ended ended) {
    const std::string program = resolvedProgram();
    if (program.empty())
        return false;
    if (!isPlainAddress(to)) {
        logError("[HVEmailController] Refusing to compose an e-mail to an address that is not plain");
        return false;
    }
    QStringList args;
    for (const auto& argument : arguments(to, subject, body, attachment))
        args << QString::fromStdString(argument);
    // Not waited for: some mail programs keep xdg-email waiting until the draft is closed. Without a
    // mail program set up it ends at once with a failure ("no method available"), which the caller
    // must hear of.
    auto* process = new QProcess();
    process->setProgram(QString::fromStdString(program));
    process->setArguments(args);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, ended = std::move(ended)](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         // A crash or any non-zero exit code counts as not handed on.
                         const bool handedOn = status == QProcess::NormalExit && code == 0;
                         if (!handedOn)
                             logError("[HVEmailController] xdg-email could not open the draft (exit status " +
                                      std::to_string(code) + ")");
                         if (ended)
                             ended(handedOn);
                     });
    process->start();
    if (!process->waitForStarted()) {
        // A process that never started emits no finished signal, so `ended` does not run on this
        // path; the false return is the caller's only answer.
        delete process;
        return false;
    }
    return true;
}

} // namespace hv
