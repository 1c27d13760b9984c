#pragma once

#include "QtTestSupport.h"
#include "ServiceFixture.h"

#include <gtest/gtest.h>
#include <memory>

namespace hv::testing {

// Base of a suite whose tests share one halvern-service, started before the suite's first test and
// stopped after its last, together with the event loop the clients under test need.
class ServiceTestSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testApplication();
        service_ = std::make_unique<ServiceFixture>();
    }
    static void TearDownTestSuite() { service_.reset(); }

    static inline std::unique_ptr<ServiceFixture> service_;
};

} // namespace hv::testing
