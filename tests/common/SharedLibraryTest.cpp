/*
 * Loads the math library, binds and calls a function it has, then checks that a missing symbol or
 * an unloadable library makes the library unusable and leaves a failure message.
 */
#include "common/SharedLibrary.h"

#include <cmath>
#include <gtest/gtest.h>

TEST(SharedLibrary, BindsWhatIsThereAndSaysWhatIsMissing) {
    hv::SharedLibrary math("libm.so.6");
    double (*cosine)(double) = nullptr;
    ASSERT_TRUE(math.bind(cosine, "cos")) << math.failure();
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_TRUE(math.usable());

    double (*absent)(double) = nullptr;
    EXPECT_FALSE(math.bind(absent, "halvern_no_such_function"));
    EXPECT_EQ(absent, nullptr);
    // One failed bind marks the whole library unusable, though cos is still bound.
    EXPECT_FALSE(math.usable());
    EXPECT_EQ(math.failure(), "libm.so.6 has no function halvern_no_such_function");
    // The first thing missing is what the failure names.
    EXPECT_FALSE(math.bind(absent, "halvern_another_missing_one"));
    EXPECT_EQ(math.failure(), "libm.so.6 has no function halvern_no_such_function");

    hv::SharedLibrary missing("libhalvern-not-installed.so.0");
    EXPECT_FALSE(missing.usable());
    EXPECT_NE(missing.failure().find("libhalvern-not-installed.so.0 cannot be loaded"), std::string::npos)
        << missing.failure();
    // A failed bind writes null into the pointer, so cos, bound earlier from libm, is cleared
    // here.
    EXPECT_FALSE(missing.bind(cosine, "cos"));
    EXPECT_EQ(cosine, nullptr);
}
