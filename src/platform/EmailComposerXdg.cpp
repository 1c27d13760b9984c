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
                               const std::optional<std::filesystem::path>& attachment) {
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
    // Detached: some mail programs keep xdg-email waiting until the draft is closed.
    return QProcess::startDetached(QString::fromStdString(program), args);
}

} // namespace hv
