#include "tools/helper/wgquick/StepTrace.h"

#include <cstdio>
#include <cstring>

namespace hv::wgquick {

void traceStep(const std::string& step) {
    // Standard error is unbuffered: the line is out before the step starts.
    std::fprintf(stderr, "[#] %s\n", step.c_str());
}

void runStep(const std::string& step, const std::function<int()>& action) {
    traceStep(step);
    if (const int error = action()) {
        failStep(step, std::strerror(error));
    }
}

void failStep(const std::string& step, const std::string& reason) {
    throw StepFailure("`" + step + "' failed: " + reason);
}

} // namespace hv::wgquick
