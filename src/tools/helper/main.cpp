#include "common/StandardOptions.h"
#include "tools/helper/HalvernHelper.h"

int main(int argc, char** argv) {
    // Before the caller's state is dropped or anything is logged: help asks for nothing of root's.
    if (const auto status = hv::StandardOptions::answer(
            argc, argv, "up -\ndown\nstatistics\ngenkey\ndnssetup <ip>\nremoveFiles",
            "Runs one root step of Halvern's VPN tunnel for a member of the group halvern. The Halvern "
            "application calls it; up reads its configuration on standard input."))
        return *status;
    return hv::HalvernHelper::main(argc, argv);
}
