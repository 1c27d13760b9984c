#pragma once

namespace hv {

// Made by the coordinator and handed to the crash-report manager, whose feedback needs one present.
class HVLoggerManager {};

} // namespace hv
