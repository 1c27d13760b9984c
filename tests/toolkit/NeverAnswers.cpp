// Stands for a HalvernHelper that hangs: installed setuid root by a test, it makes itself root as the
// helper does, so that the user who started it may no longer signal it. It prints its pid and then
// answers nothing for a minute.
#include <cstdio>
#include <unistd.h>

int main() {
    if (::geteuid() == 0 && ::setuid(0) != 0) {
        return 1;
    }
    std::printf("%d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    ::sleep(60);
    return 0;
}
