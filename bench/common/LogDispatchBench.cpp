// Logging other than errors must not hold up the caller: compares the caller's time per info
// statement (queued) with the time per error statement (written before it returns).
#include "common/Log.h"
#include "common/RollingFileSink.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "hv-log-bench-XXXXXX").string();
    const std::filesystem::path dir = ::mkdtemp(tmpl.data());
    auto sink = std::make_shared<hv::RollingFileSink>(hv::RollingFileSink::Options{
        dir, "bench", 64u * 1024 * 1024, std::chrono::seconds(86400), 5, nullptr});
    sink->set_pattern("%Y-%m-%d [%l:%t]: [%s:%#]: %v");
    auto& log = hv::LogDispatcher::shared();
    log.addSink(sink);

    constexpr int kCount = 20000;
    const std::string message = "[HVConnetionValidator] -> handshake is 12 seconds old, tunnel validated";
    auto timeOf = [&](hv::LogLevel level) {
        log.flush();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCount; ++i)
            log.log(level, message);
        const auto caller = std::chrono::steady_clock::now() - start;
        log.flush();
        return std::chrono::duration<double, std::micro>(caller).count() / kCount;
    };
    timeOf(hv::LogLevel::Info); // warm up: thread, file, page cache
    const double info = timeOf(hv::LogLevel::Info);
    const double error = timeOf(hv::LogLevel::Error);
    std::printf("caller time per statement: info %.3f us, error %.3f us\n", info, error);
    std::printf("ratio error/info: %.1f (info statements are queued, errors written through)\n",
                error / info);
    log.removeAllSinks();
    std::filesystem::remove_all(dir);
    return 0;
}
