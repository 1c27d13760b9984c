/*
 * Answers the package-wide `--version` and `--help`/`-h` options from the first argument alone.
 * The version prints the app name and current version. The help prints each call form taken from
 * `usage`, then the `about` text and the two standard options. A returned 0 tells the caller to
 * exit, and no value means the program goes on.
 */
#include "common/StandardOptions.h"

#include "common/HVAppIdentity.h"

#include <iostream>
#include <string>

namespace hv::StandardOptions {

std::optional<int> answer(int argc, const char* const* argv, std::string_view usage, std::string_view about,
                          std::ostream& out) {
    if (argc < 2 || !argv[1])
        return std::nullopt;
    const std::string_view option = argv[1];
    const std::string name = AppIdentity::appName();
    if (option == "--version") {
        out << name << ' ' << AppIdentity::appCurrentVersion() << '\n';
    } else if (option == "--help" || option == "-h") {
        // One line per call form; an empty form is the call without arguments.
        std::string_view forms = usage;
        const char* lead = "Usage: ";
        // The increment runs after every pass, so only the first form gets "Usage: " and later
        // forms are padded to line up under it; "up <config>\ndown" prints "Usage: name up
        // <config>" then "       name down".
        for (bool more = true; more; lead = "       ") {
            const auto end = forms.find('\n');
            const std::string_view form = forms.substr(0, end);
            out << lead << name << (form.empty() ? "" : " ") << form << '\n';
            more = end != std::string_view::npos;
            if (more)
                forms.remove_prefix(end + 1);
        }
        // By now `lead` is already the padded one, so this form lines up under the others.
        out << lead << name << " --help | --version\n\n"
            << about << "\n\n"
            << "  -h, --help  show this help and exit\n"
            << "  --version   show the version and exit\n";
    } else {
        return std::nullopt;
    }
    out.flush();
    return 0;
}

std::optional<int> answer(int argc, const char* const* argv, std::string_view usage, std::string_view about) {
    return answer(argc, argv, usage, about, std::cout);
}

} // namespace hv::StandardOptions
