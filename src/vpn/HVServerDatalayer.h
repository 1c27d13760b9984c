#pragma once

#include "api/HVDatalayerResult.h"
#include "api/RequestDetailsMutation.h"
#include "api/ServersQuery.h"

#include <functional>
#include <optional>
#include <string>

namespace hv {

class HVDatalayer;

// The API calls the server catalogue makes, so tests can answer them with a fake. Answers arrive on
// the main thread, at most once per call (an unauthorized request gets none).
class HVServerDatalayer {
public:
    template <typename T> using Completion = std::function<void(HVDatalayerResult<T>)>;

    virtual ~HVServerDatalayer() = default;
    virtual void servers(Completion<std::optional<ServersQuery::Data>> completion) = 0;
    virtual void serverDetails(const std::string& serverId, const std::string& publicKey,
                               Completion<std::optional<RequestDetailsMutation::Data>> completion) = 0;
};

// The real calls, through the application's facade.
class HVDatalayerServerSource final : public HVServerDatalayer {
public:
    explicit HVDatalayerServerSource(HVDatalayer& datalayer) : datalayer_(datalayer) {}
    void servers(Completion<std::optional<ServersQuery::Data>> completion) override;
    void serverDetails(const std::string& serverId, const std::string& publicKey,
                       Completion<std::optional<RequestDetailsMutation::Data>> completion) override;

private:
    HVDatalayer& datalayer_;
};

} // namespace hv
