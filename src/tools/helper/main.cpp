#include "tools/helper/HalvernHelper.h"

int main(int argc, char** argv) {
    return hv::HalvernHelper::main(argc, argv);
}
