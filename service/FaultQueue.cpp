/*
 * Holds scripted faults in a mutex-guarded deque in the order they arrive. push checks a fault and
 * appends it with its defaults filled in. take hands the first fault that matches a request's
 * operation and variables to the caller and counts down its times. list and clear show or empty
 * the queue. Every public method takes the same lock, so request threads and admin calls never see
 * a take half done, and a fault is handed out no more often than its times allow.
 */
#include "FaultQueue.h"

#include <set>
#include <utility>
#include <vector>

namespace hv::service {

using nlohmann::json;

// Checks run in this order: kind, path, field types, times. The first rule that fails supplies the
// message, and nothing is queued until all of them pass. The caller's object is filled in place,
// so the caller sees the defaults that were stored.
std::optional<std::string> FaultQueue::push(json& fault) {
    static const std::set<std::string> kinds = {"status",    "malformed",    "body",         "delay",
                                                "drop",      "graphqlError", "unauthorized", "missingField",
                                                "nullField", "setField",     "trickle"};
    std::string kind = fault.value("kind", "");
    if (!kinds.count(kind))
        return "unknown fault kind \"" + kind + "\"";
    // The three field kinds edit one spot in the answer's data, so without a path they would have
    // nothing to act on.
    if ((kind == "missingField" || kind == "nullField" || kind == "setField") && !fault.contains("path"))
        return "this kind needs a path";
    const std::vector<std::pair<const char*, json::value_t>> types = {
        {"operation", json::value_t::string},
        {"status", json::value_t::number_unsigned},
        {"times", json::value_t::number_unsigned},
        {"delayMs", json::value_t::number_unsigned},
        {"intervalMs", json::value_t::number_unsigned},
        {"body", json::value_t::string},
        {"path", json::value_t::string},
        {"message", json::value_t::string},
        {"errorType", json::value_t::string},
        {"errors", json::value_t::array},
        {"headers", json::value_t::object},
        {"variables", json::value_t::object},
        {"withData", json::value_t::boolean}};
    // An unsigned slot also takes a signed integer that is not negative. A parsed 5 is stored as
    // unsigned, but a value built in code may be signed. So 5 passes either way and -1 is refused.
    // Keys missing from this table are stored unchecked.
    for (const auto& [key, type] : types)
        if (fault.contains(key) && fault[key].type() != type &&
            !(type == json::value_t::number_unsigned && fault[key].is_number_integer() &&
              fault[key].get<long long>() >= 0))
            return std::string("\"") + key + "\" has the wrong type";
    // A zero passes the unsigned type check above, so it is refused here instead.
    if (fault.contains("times") && fault["times"].get<long long>() < 1)
        return "\"times\" must be at least 1";
    // With these defaults, take can match and count down every fault the same way: "*" matches any
    // operation, and a single use removes the fault.
    if (!fault.contains("operation"))
        fault["operation"] = "*";
    if (!fault.contains("times"))
        fault["times"] = 1;
    // Checking runs without the lock; only the append needs it.
    std::lock_guard lock(mutex_);
    faults_.push_back(fault);
    return std::nullopt;
}

// Scans in queue order, so when several faults match, the oldest wins. A fault with times 3 is
// handed out three times, its stored count going 3, 2, 1, and it is erased on the third use. The
// returned copy carries the count from before the decrement.
std::optional<json> FaultQueue::take(const std::string& key, const json& variables) {
    std::lock_guard lock(mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        std::string op = it->value("operation", "*");
        if (op != key && op != "*")
            continue;
        if (it->contains("variables")) {
            // Only requests whose variables hold these values (e.g. one server of a country).
            bool match = variables.is_object();
            // Every variable the fault lists must be present in the request with an equal value. A
            // request without a variables object never matches such a fault. An empty list in the
            // fault matches any request whose variables are an object.
            for (auto& [k, v] : (*it)["variables"].items())
                match = match && variables.contains(k) && variables[k] == v;
            if (!match)
                continue;
        }
        // Copied before the count changes and before erase invalidates the iterator.
        json fault = *it;
        int times = it->value("times", 1);
        if (times <= 1)
            faults_.erase(it);
        else
            (*it)["times"] = times - 1;
        return fault;
    }
    return std::nullopt;
}

json FaultQueue::list() const {
    std::lock_guard lock(mutex_);
    // A snapshot as a JSON array, taken under the lock so it never shows a take half applied.
    return json(faults_);
}

void FaultQueue::clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

} // namespace hv::service
